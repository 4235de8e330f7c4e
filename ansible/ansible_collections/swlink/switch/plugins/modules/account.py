#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: the swlink64 developers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: account
short_description: Add, change or remove an account of a switch, or change its password
description:
  - Runs C(swlink account add|modify|remove) or C(swlink passwd) with every attribute given explicitly.
  - The device offers no way to read its accounts, so the module cannot compare the wanted account with the current one;
    it reports C(changed=true) whenever it acts. In check mode it sends nothing and says what it would do.
version_added: 0.1.0
author: swlink64 developers (@swlink64)
options:
  action:
    description:
      - C(add) a new account, C(modify) an existing one (password and both attributes),
        C(remove) one, or C(password) to change one's password alone.
    type: str
    choices: [add, modify, remove, password]
    required: true
  name:
    description:
      - The account, at most 16 characters.
    type: str
    required: true
  account_password:
    description:
      - The account's password, at most 16 characters, for C(add), C(modify) and C(password).
      - It reaches C(swlink) in a 0600 temporary file that is removed when the call ends, never on its command line,
        and never appears in a result.
    type: str
  attr1:
    description:
      - Account attribute 1 (1 or 2), for C(add) and C(modify).
    type: int
    choices: [1, 2]
  attr2:
    description:
      - Account attribute 2 (1 or 2), for C(add) and C(modify).
    type: int
    choices: [1, 2]
  remove_login_account:
    description:
      - Whether removing the account that logs in (I(name) equal to I(user)) is allowed; passed to C(swlink) as C(--yes).
    type: bool
    default: false
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
  - swlink.switch.device.ADDRESS
  - swlink.switch.device
  - swlink.switch.device.WARM
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
  platform:
    platforms: posix
'''

EXAMPLES = r'''
- name: An operator account on every switch
  swlink.switch.account:
    device: "{{ swlink_ip }}"
    password: "{{ vault_admin_password }}"
    action: add
    name: operator
    account_password: "{{ vault_operator_password }}"
    attr1: 2
    attr2: 1
  delegate_to: "{{ swlink_site_host }}"

- name: Rotate the operator's password
  swlink.switch.account:
    device: "{{ swlink_ip }}"
    password: "{{ vault_admin_password }}"
    action: password
    name: operator
    account_password: "{{ vault_operator_new_password }}"
  delegate_to: "{{ swlink_site_host }}"
'''

RETURN = r'''
command:
  description: What was done (or would be, in check mode), without any secret.
  returned: success
  type: str
  sample: add operator (attr1 2, attr2 1)
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.swlink.switch.plugins.module_utils.swlink import (
    Swlink, SwlinkError, device_argument_spec, fail, login_args, target_args)


def plan(p):
    """The tool's arguments, the second secret as (OPTION, VALUE) or None, and the words that say it."""
    name, action = p['name'], p['action']
    if action in ('add', 'modify'):
        args = ['account', action] + target_args(p)[:1] + [name] + target_args(p)[1:]
        args += ['--attr1', str(p['attr1']), '--attr2', str(p['attr2'])]
        return args, ('--account-password-file', p['account_password']), \
            '%s %s (attr1 %d, attr2 %d)' % (action, name, p['attr1'], p['attr2'])
    if action == 'remove':
        args = ['account', 'remove'] + target_args(p)[:1] + [name] + target_args(p)[1:]
        if p['remove_login_account']:
            args.append('--yes')
        return args, None, 'remove %s' % name
    args = ['passwd'] + target_args(p) + ['--account', name]
    return args, ('--new-password-file', p['account_password']), 'change the password of %s' % name


def main():
    arguments = device_argument_spec()
    arguments.update(
        action=dict(type='str', required=True, choices=['add', 'modify', 'remove', 'password']),
        name=dict(type='str', required=True),
        account_password=dict(type='str', no_log=True),
        attr1=dict(type='int', choices=[1, 2]),
        attr2=dict(type='int', choices=[1, 2]),
        remove_login_account=dict(type='bool', default=False),
    )
    module = AnsibleModule(
        argument_spec=arguments,
        required_if=[
            ('action', 'add', ('account_password', 'attr1', 'attr2')),
            ('action', 'modify', ('account_password', 'attr1', 'attr2')),
            ('action', 'password', ('account_password',)),
        ],
        supports_check_mode=True,
    )
    p = module.params
    if len(p['name']) > 16:
        module.fail_json(msg='an account name has at most 16 characters')
    if p['account_password'] is not None and len(p['account_password']) > 16:
        module.fail_json(msg='a password has at most 16 characters')
    if p['action'] == 'remove' and p['name'] == p['user'] and not p['remove_login_account']:
        module.fail_json(msg='%s is the account that logs in: set remove_login_account to remove it' % p['name'])
    args, secret, words = plan(p)
    if module.check_mode:
        module.exit_json(changed=True, command=words, msg='would ' + words)
    try:
        Swlink(module).run(args + login_args(p), password=p['password'], secret=secret)
    except SwlinkError as e:
        fail(module, e, command=words)
    module.exit_json(changed=True, command=words)


if __name__ == '__main__':
    main()
