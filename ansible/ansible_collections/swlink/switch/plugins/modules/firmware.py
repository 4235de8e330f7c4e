#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: the swlink64 developers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: firmware
short_description: Upgrade a switch's firmware from an image on the control node
description:
  - Brings I(src) from the control node to the host where the module runs and streams it to the device
    (C(swlink firmware)), with the device's progress records.
  - The device offers no way to read its firmware version, so the module cannot tell whether the image is already in
    place; it reports C(changed=true) whenever it sends one. In check mode it sends nothing and says what it would send.
  - A device that refuses the image fails its own host alone; use C(serial) to roll out in batches and
    C(max_fail_percentage) to stop a rollout.
  - With C(-v) the progress phases are shown when the upgrade ends.
version_added: 0.1.0
author: swlink64 developers (@swlink64)
options:
  src:
    description:
      - The image on the control node.
    type: path
    required: true
  allow_empty:
    description:
      - Whether an empty image may be sent; passed to C(swlink) as C(--force).
    type: bool
    default: false
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
  - swlink.switch.device.ADDRESS
  - swlink.switch.device
  - swlink.switch.device.UPLOAD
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
- name: Roll the new image out five switches at a time
  hosts: switches
  gather_facts: false
  serial: 5
  max_fail_percentage: 20
  tasks:
    - name: Upgrade
      swlink.switch.firmware:
        device: "{{ swlink_ip }}"
        password: "{{ vault_switch_password }}"
        src: images/sw-100-2.4.1.bin
        timeout: 600
      delegate_to: "{{ swlink_site_host }}"
'''

RETURN = r'''
final:
  description: The last progress record (mac, status, progress in percent, descr), or empty when none came.
  returned: when the image was sent
  type: dict
  sample: {"mac": "02:5e:00:00:01:0b", "status": 0, "progress": 100, "descr": "Saving"}
progress:
  description: The progress records where the phase changed, and the last one.
  returned: when the image was sent
  type: list
  elements: dict
message:
  description: What C(swlink) said of the upgrade.
  returned: when the image was sent
  type: str
  sample: the device accepted the image (6.0 MB in 4.1 s, 1.5 MB/s)
size:
  description: The image's size in bytes.
  returned: success
  type: int
sha256:
  description: The image's SHA-256.
  returned: success
  type: str
'''

import hashlib

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.swlink.switch.plugins.module_utils.swlink import (
    Swlink, SwlinkError, device_argument_spec, fail, lines_of, login_args, outcome, parse_line, require_file_option,
    target_args)


def progress_records(stderr):
    """The JSON progress lines that swlink writes on stderr with --json --progress."""
    out = []
    for line in stderr.splitlines():
        if line.startswith('{'):
            try:
                obj = parse_line(line)
            except SwlinkError:
                continue
            if obj['type'] == 'progress':
                out.append(dict((k, v) for k, v in obj.items() if k not in ('type', 'schema')))
    return out


def phases(records):
    kept = [r for i, r in enumerate(records) if i == 0 or r.get('descr') != records[i - 1].get('descr')]
    if records and (not kept or kept[-1] is not records[-1]):
        kept.append(records[-1])
    return kept


def main():
    arguments = device_argument_spec()
    arguments.update(
        src=dict(type='path', required=True),
        allow_empty=dict(type='bool', default=False),
        remote_src=dict(type='path'),
    )
    module = AnsibleModule(argument_spec=arguments, supports_check_mode=True)
    p = module.params
    require_file_option(module, 'remote_src')
    digest = hashlib.sha256()
    size = 0
    try:
        with open(p['remote_src'], 'rb') as f:
            for block in iter(lambda: f.read(1 << 20), b''):
                digest.update(block)
                size += len(block)
    except (IOError, OSError) as e:
        module.fail_json(msg='cannot read the image %s: %s' % (p['remote_src'], e))
    result = dict(changed=True, size=size, sha256=digest.hexdigest())
    if size == 0 and not p['allow_empty']:
        module.fail_json(msg='%s is empty: set allow_empty to send it' % p['src'], **result)
    if module.check_mode:
        module.exit_json(msg='would send %s (%d bytes) to %s' % (p['src'], size, p['device']), **result)
    args = ['firmware'] + target_args(p)[:1] + [p['remote_src']] + target_args(p)[1:] + ['--progress']
    if p['allow_empty']:
        args.append('--force')
    try:
        rc, lines, err = Swlink(module).run(args + login_args(p), password=p['password'], check=False)
    except SwlinkError as e:
        fail(module, e, **result)
    records = progress_records(err)
    result.update(final=records[-1] if records else {}, progress=phases(records))
    failure = outcome(rc, lines, err)
    if failure is not None:
        result['changed'] = False
        fail(module, failure, **result)
    done = lines_of(lines, 'result')
    result['message'] = done[-1].get('message', '') if done else ''
    module.exit_json(**result)


if __name__ == '__main__':
    main()
