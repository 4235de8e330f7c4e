#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: the swlink64 developers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: info
short_description: A switch's information text and discovery record, as facts
description:
  - Reads the device's information text (C(swlink info)) and, unless I(record=none), its discovery record,
    from the answer to a broadcast probe (all fields) or from a sweep of its address alone (no network settings).
  - Reads only; never changes the device.
version_added: 0.1.0
author: swlink64 developers (@swlink64)
options:
  mac:
    description:
      - The device's MAC, for the ARP pin around the query.
    type: str
  iface:
    description:
      - The host address or interface name that reaches the device.
    type: str
  timeout:
    description:
      - The query's timeout in seconds.
    type: int
  disc_port:
    description:
      - The devices' discovery port, for I(record=broadcast).
    type: int
    default: 50000
  record:
    description:
      - Where the discovery record comes from.
    type: str
    choices: [broadcast, sweep, none]
    default: broadcast
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
  - swlink.switch.device.ADDRESS
  - swlink.switch.device.TOOL
  - swlink.switch.device.WARM
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
  platform:
    platforms: posix
notes:
  - The information query needs no login.
'''

EXAMPLES = r'''
- name: Read a switch's facts on its site host
  swlink.switch.info:
    device: 10.231.1.11
  delegate_to: site-a

- name: Show the model
  ansible.builtin.debug:
    msg: "{{ ansible_facts.swlink_device.model }}"
'''

RETURN = r'''
ansible_facts:
  description: The device's facts.
  returned: success
  type: dict
  contains:
    swlink_info:
      description: The information text, as the device sends it.
      type: str
      sample: "Model SW-100\nName dev-1\n"
    swlink_device:
      description:
        - The discovery record (ip, mac, model, name, serial, host, ipflag, configPort, netmask, gateway, dns1, dns2,
          location, status, svrflag, version); a field that the search does not learn is null.
        - Empty when I(record=none), or when the device did not answer.
      type: dict
      sample: {"ip": "10.231.1.11", "mac": "02:5e:00:00:01:0b", "model": "SW-100", "name": "dev-11"}
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.swlink.switch.plugins.module_utils.swlink import (
    Swlink, SwlinkError, fail, find_record, lines_of, target_args, tool_argument_spec)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            tool_argument_spec(),
            device=dict(type='str', required=True),
            port=dict(type='int', default=443),
            mac=dict(type='str'),
            iface=dict(type='str'),
            timeout=dict(type='int'),
            disc_port=dict(type='int', default=50000),
            record=dict(type='str', choices=['broadcast', 'sweep', 'none'], default='broadcast'),
        ),
        supports_check_mode=True,
    )
    p = module.params
    tool = Swlink(module)
    try:
        dummy, lines, dummy = tool.run(['info'] + target_args(p))
        info = lines_of(lines, 'info')
        text = info[0].get('text', '') if info else ''
        record = None
        if p['record'] == 'broadcast':
            args = ['discover', '--port', str(p['disc_port'])]
            if p['iface']:
                args += ['--iface', p['iface']]
            dummy, lines, dummy = tool.run(args, check=False)
            record = find_record(lines, p['device'])
        elif p['record'] == 'sweep':
            dummy, lines, dummy = tool.run(['sweep', '--list', p['device'], '--port', str(p['port'])], check=False)
            record = find_record(lines, p['device'])
    except SwlinkError as e:
        fail(module, e)
    module.exit_json(changed=False, ansible_facts=dict(swlink_info=text, swlink_device=record or {}))


if __name__ == '__main__':
    main()
