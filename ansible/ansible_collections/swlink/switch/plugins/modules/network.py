#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: the swlink64 developers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: network
short_description: A switch's IPv4 settings
description:
  - Reads the device's current settings from its answer to a broadcast probe (C(swlink discover)),
    compares them with the settings given, and sends a change (C(swlink network --all-fields), every field explicit)
    only when one differs.
  - The fields not given are sent as the device has them.
  - In check mode nothing is sent; the result says what would change.
version_added: 0.1.0
author: swlink64 developers (@swlink64)
options:
  address:
    description:
      - The new device address. The device is still reached at I(device) for this command.
    type: str
  netmask:
    description:
      - The netmask.
    type: str
  gateway:
    description:
      - The default gateway.
    type: str
  dns1:
    description:
      - The first name server.
    type: str
  dns2:
    description:
      - The second name server.
    type: str
  address_mode:
    description:
      - The address-configuration mode byte (ipflag), as discovery reports it, 0 to 255.
    type: int
  disc_port:
    description:
      - The devices' discovery port, for reading the current settings.
    type: int
    default: 50000
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
  - swlink.switch.device.ADDRESS
  - swlink.switch.device
  - swlink.switch.device.WARM
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
  platform:
    platforms: posix
notes:
  - The device must answer a broadcast probe from the host where the module runs; when it does not, the module fails
    and sends nothing.
'''

EXAMPLES = r'''
- name: Gateway and name servers of every switch of the site
  swlink.switch.network:
    device: "{{ swlink_ip }}"
    password: "{{ vault_switch_password }}"
    gateway: 10.231.0.254
    dns1: 10.231.0.53
    dns2: 10.231.0.54
  delegate_to: "{{ swlink_site_host }}"
'''

RETURN = r'''
before:
  description: The six settings as the device reported them.
  returned: success
  type: dict
  sample: {"ip": "10.231.1.11", "netmask": "255.255.0.0", "gateway": "0.0.0.0", "dns1": "0.0.0.0", "dns2": "0.0.0.0", "ipflag": 0}
after:
  description: The six settings as sent (or as they would be sent in check mode); equal to I(before) when nothing changed.
  returned: success
  type: dict
changed_fields:
  description: The names of the settings that differ.
  returned: success
  type: list
  elements: str
  sample: [gateway, dns1]
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.swlink.switch.plugins.module_utils.swlink import (
    NETWORK_FIELDS, Swlink, SwlinkError, device_argument_spec, fail, find_record, login_args, target_args)

# Module option -> the record's field and the tool's option.
OPTIONS = (('address', 'ip'), ('netmask', 'netmask'), ('gateway', 'gateway'), ('dns1', 'dns1'),
           ('dns2', 'dns2'), ('address_mode', 'ipflag'))


def current_settings(record):
    s = dict((f, record.get(f)) for f in NETWORK_FIELDS)
    s['ipflag'] = int(s['ipflag'] or 0)
    return s


def wanted_settings(params, before):
    after = dict(before)
    for option, field in OPTIONS:
        if params[option] is not None:
            after[field] = params[option]
    return after


def network_args(settings):
    args = ['--all-fields']
    for f in NETWORK_FIELDS:
        args += ['--' + f, str(settings[f])]
    return args


def main():
    arguments = device_argument_spec()
    arguments.update(
        address=dict(type='str'),
        netmask=dict(type='str'),
        gateway=dict(type='str'),
        dns1=dict(type='str'),
        dns2=dict(type='str'),
        address_mode=dict(type='int'),
        disc_port=dict(type='int', default=50000),
    )
    module = AnsibleModule(argument_spec=arguments, supports_check_mode=True,
                           required_one_of=[[o for o, dummy in OPTIONS]])
    p = module.params
    if p['address_mode'] is not None and not 0 <= p['address_mode'] <= 255:
        module.fail_json(msg='address_mode takes 0 to 255')
    tool = Swlink(module)
    try:
        args = ['discover', '--port', str(p['disc_port'])]
        if p['iface']:
            args += ['--iface', p['iface']]
        dummy, lines, dummy = tool.run(args, check=False)
        record = find_record(lines, p['device'])
        if record is None:
            raise SwlinkError('cannot read the current settings of %s: it did not answer a broadcast probe from'
                              ' this host (discovery port %d); nothing was sent' % (p['device'], p['disc_port']))
        before = current_settings(record)
        after = wanted_settings(p, before)
        changed_fields = [f for f in NETWORK_FIELDS if before[f] != after[f]]
        result = dict(changed=bool(changed_fields), before=before, after=after, changed_fields=changed_fields)
        if module._diff:
            result['diff'] = dict(before=before, after=after)
        if changed_fields and not module.check_mode:
            tool.run(['network'] + target_args(p) + login_args(p) + network_args(after), password=p['password'])
    except SwlinkError as e:
        fail(module, e)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
