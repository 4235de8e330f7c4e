#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: the swlink64 developers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: discover
short_description: Find switches by a broadcast search and/or a sweep
description:
  - Runs C(swlink discover) (a broadcast probe from every local interface, or from I(iface)) and/or
    C(swlink sweep) (ICMP echo over a range, a CIDR block or a list, then an information query to every address that answers),
    and returns the devices found.
  - Discovery is layer 2, so it runs on a host of the site, given with C(delegate_to).
  - Reads only; never changes a device.
version_added: 0.1.0
author: swlink64 developers (@swlink64)
options:
  broadcast:
    description:
      - Whether to run the broadcast search. Defaults to true when no sweep is asked for, else false.
    type: bool
  iface:
    description:
      - Interfaces or host addresses to send the broadcast probe from (default every one).
    type: list
    elements: str
  disc_port:
    description:
      - The devices' discovery port.
    type: int
    default: 50000
  range:
    description:
      - A sweep over C(START-END), inclusive.
    type: str
  cidr:
    description:
      - A sweep over a CIDR block (below /31 without its network and broadcast addresses).
    type: str
  addresses:
    description:
      - A sweep over these addresses.
    type: list
    elements: str
  port:
    description:
      - The command port for the sweep's information queries.
    type: int
    default: 443
  wait_ms:
    description:
      - The sweep's wait for each echo request, in milliseconds (100 to 6000).
    type: int
  retries:
    description:
      - The sweep's requests after the first, per address (0 to 4).
    type: int
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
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
  - I(wait_ms) and I(retries) pace the sweep as C(fping -t) and C(-r) do.
  - A sweep record holds no network settings, ipflag or port (null); the broadcast answer holds them.
'''

EXAMPLES = r'''
- name: Everything on the site's links
  swlink.switch.discover:
  delegate_to: site-a
  register: found

- name: A sweep of one block, paced
  swlink.switch.discover:
    cidr: 10.231.1.0/24
    wait_ms: 500
    retries: 1
  delegate_to: site-a
'''

RETURN = r'''
devices:
  description: One record per device, sorted by address; broadcast records first for a device found both ways.
  returned: success
  type: list
  elements: dict
  sample: [{"ip": "10.231.1.11", "mac": "02:5e:00:00:01:0b", "model": "SW-100", "name": "dev-11", "found_by": "broadcast"}]
not_devices:
  description: Addresses that answered ping but gave no information text.
  returned: when a sweep ran
  type: list
  elements: str
unreachable:
  description: Addresses that never answered the sweep.
  returned: when a sweep ran
  type: list
  elements: str
'''

import socket
import struct

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.swlink.switch.plugins.module_utils.swlink import (
    Swlink, SwlinkError, device_record, fail, lines_of, tool_argument_spec)


def address_key(record):
    try:
        return (struct.unpack('!I', socket.inet_aton(record.get('ip') or ''))[0], record.get('host') or '')
    except (OSError, socket.error):
        return (1 << 32, record.get('ip') or '')


def sweep_args(p):
    args = ['sweep']
    if p['range']:
        start, sep, end = p['range'].partition('-')
        if not sep:
            raise SwlinkError('range takes START-END: %s' % p['range'])
        args += [start.strip(), end.strip()]
    elif p['cidr']:
        args += [p['cidr']]
    else:
        args += ['--list', ','.join(p['addresses'])]
    args += ['--port', str(p['port'])]
    if p['wait_ms'] is not None:
        args += ['--timeout', str(p['wait_ms'])]
    if p['retries'] is not None:
        args += ['--retries', str(p['retries'])]
    return args


def main():
    module = AnsibleModule(
        argument_spec=dict(
            tool_argument_spec(),
            broadcast=dict(type='bool'),
            iface=dict(type='list', elements='str'),
            disc_port=dict(type='int', default=50000),
            range=dict(type='str'),
            cidr=dict(type='str'),
            addresses=dict(type='list', elements='str'),
            port=dict(type='int', default=443),
            wait_ms=dict(type='int'),
            retries=dict(type='int'),
        ),
        mutually_exclusive=[('range', 'cidr', 'addresses')],
        supports_check_mode=True,
    )
    p = module.params
    sweep = bool(p['range'] or p['cidr'] or p['addresses'])
    broadcast = p['broadcast'] if p['broadcast'] is not None else not sweep
    if not broadcast and not sweep:
        module.fail_json(msg='nothing to do: broadcast is false and no range, cidr or addresses is given')
    tool = Swlink(module)
    found = {}
    result = dict(changed=False)
    try:
        if broadcast:
            args = ['discover', '--port', str(p['disc_port'])]
            if p['iface']:
                args += ['--iface', ','.join(p['iface'])]
            dummy, lines, dummy = tool.run(args)
            for line in lines_of(lines, 'device'):
                r = device_record(line)
                r['found_by'] = 'broadcast'
                found.setdefault((r.get('ip'), r.get('mac')), r)
        if sweep:
            dummy, lines, dummy = tool.run(sweep_args(p))
            for line in lines_of(lines, 'device'):
                r = device_record(line)
                r['found_by'] = 'sweep'
                found.setdefault((r.get('ip'), r.get('mac')), r)
            result['not_devices'] = [x.get('ip') for x in lines_of(lines, 'not_device')]
            result['unreachable'] = [x.get('ip') for x in lines_of(lines, 'unreachable')]
    except SwlinkError as e:
        fail(module, e)
    result['devices'] = sorted(found.values(), key=address_key)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
