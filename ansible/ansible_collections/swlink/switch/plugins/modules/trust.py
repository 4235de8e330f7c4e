#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: the swlink64 developers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: trust
short_description: A switch's key pin on the host where the module runs
description:
  - Ensures that the pins file of the user running the module (C(swlink trust)) pins the device's key, or holds no pin
    for it with I(state=absent).
  - Fetches the key that the device presents (C(swlink trust show), a TLS handshake; no command is sent) and compares it
    with I(expected_key). Without I(expected_key) it pins whatever key is presented, trust on first use, only when
    I(trust_on_first_use) is true.
  - Changed only when the pins file changes; check mode writes nothing.
  - Parallel tasks on one host may pin different devices at once; C(swlink) holds a lock on C(pins.lock) beside the
    pins file for each change, so that none is lost.
version_added: 0.1.0
author: swlink64 developers (@swlink64)
options:
  timeout:
    description:
      - The handshake's timeout in seconds.
    type: int
  state:
    description:
      - Whether the device's key is pinned (C(present)) or the device has no pin (C(absent)).
    type: str
    choices: [present, absent]
    default: present
  expected_key:
    description:
      - The key hash the device must present, as C(swlink trust show) prints it (C(sha256//...)).
    type: str
  trust_on_first_use:
    description:
      - Without I(expected_key), whether to pin the key that the device presents now.
    type: bool
    default: false
  legacy:
    description:
      - Whether the pin allows the device's legacy TLS; passed to C(swlink trust pin) as C(--legacy).
    type: bool
    default: false
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
  - swlink.switch.device.ADDRESS
  - swlink.switch.device.TOOL
  - swlink.switch.device.WARM
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
  platform:
    platforms: posix
'''

EXAMPLES = r'''
- name: Pin the key recorded at installation
  swlink.switch.trust:
    device: "{{ swlink_ip }}"
    expected_key: "{{ switch_keys[inventory_hostname] }}"
  delegate_to: "{{ swlink_site_host }}"

- name: Pin what a new switch presents
  swlink.switch.trust:
    device: 10.231.1.40
    trust_on_first_use: true
  delegate_to: site-a
'''

RETURN = r'''
key:
  description: The key hash the device presented.
  returned: when I(state=present)
  type: str
  sample: sha256//3q2+7wAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=
pinned:
  description: The device's pins before the module ran.
  returned: success
  type: list
  elements: str
certificate:
  description: The presented certificate (subject, issuer, not_before, not_after, alternative_names, verifies).
  returned: when I(state=present)
  type: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.swlink.switch.plugins.module_utils.swlink import (
    Swlink, SwlinkError, fail, lines_of, tool_argument_spec)


def pins_of(lines, device):
    return [(line.get('key'), bool(line.get('legacy'))) for line in lines_of(lines, 'pin') if line.get('device') == device]


def main():
    module = AnsibleModule(
        argument_spec=dict(
            tool_argument_spec(),
            device=dict(type='str', required=True),
            port=dict(type='int', default=443),
            timeout=dict(type='int'),
            state=dict(type='str', choices=['present', 'absent'], default='present'),
            expected_key=dict(type='str', no_log=False),
            trust_on_first_use=dict(type='bool', default=False),
            legacy=dict(type='bool', default=False),
        ),
        supports_check_mode=True,
    )
    p = module.params
    tool = Swlink(module)
    try:
        dummy, lines, dummy = tool.run(['trust', 'list'])
        have = pins_of(lines, p['device'])
        result = dict(pinned=[k for k, dummy in have])
        if p['state'] == 'absent':
            result['changed'] = bool(have)
            if module._diff:
                result['diff'] = dict(before=dict(pins=result['pinned']), after=dict(pins=[]))
            if have and not module.check_mode:
                tool.run(['trust', 'remove', p['device']])
            module.exit_json(**result)
        if not p['expected_key'] and not p['trust_on_first_use']:
            module.fail_json(msg='give expected_key, or set trust_on_first_use to pin the key %s presents now'
                             % p['device'], **result)
        where = ['--port', str(p['port'])] + (['--timeout', str(p['timeout'])] if p['timeout'] else [])
        dummy, lines, dummy = tool.run(['trust', 'show', p['device']] + where)
        cert = lines_of(lines, 'certificate')[-1]
        key = cert.get('key')
        result.update(key=key, certificate=dict((k, cert.get(k)) for k in (
            'subject', 'issuer', 'not_before', 'not_after', 'alternative_names', 'verifies', 'reason')))
        if p['expected_key'] and key != p['expected_key']:
            module.fail_json(msg='%s presents the key %s, not the expected %s: nothing pinned'
                             % (p['device'], key, p['expected_key']), **result)
        wanted = p['expected_key'] or key
        result['changed'] = have != [(wanted, p['legacy'])]
        if module._diff:
            result['diff'] = dict(before=dict(pins=result['pinned']), after=dict(pins=[wanted], legacy=p['legacy']))
        if result['changed'] and not module.check_mode:
            args = ['trust', 'pin', p['device'], '--yes'] + where + (['--legacy'] if p['legacy'] else [])
            dummy, lines, dummy = tool.run(args)
            dummy, lines, dummy = tool.run(['trust', 'list'])
            now = [k for k, dummy in pins_of(lines, p['device'])]
            if now != [wanted]:
                # The key changed between the two handshakes: no pin of a key that was not checked stays.
                tool.run(['trust', 'remove', p['device']], check=False)
                module.fail_json(msg='%s presented another key when it was pinned (%s); its pins are removed'
                                 % (p['device'], ', '.join(now)), **result)
    except SwlinkError as e:
        fail(module, e)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
