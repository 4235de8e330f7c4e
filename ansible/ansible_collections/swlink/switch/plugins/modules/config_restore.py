#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: the swlink64 developers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: config_restore
short_description: Restore a switch's configuration from a file on the control node
description:
  - Brings I(src) from the control node to the host where the module runs, exports the device's current configuration
    and compares the two; only when they differ does it import the file (C(swlink config import), or C(swlink config partial)
    with I(partial)).
  - A full import is changed when the file differs from the export. A partial import is changed when some line of the file
    is not a line of the export; its C(key=value) lines replace the line that starts with C(key=), other lines are added.
  - Check mode sends nothing but the export; diff shows the export before and the configuration after.
version_added: 0.1.0
author: swlink64 developers (@swlink64)
options:
  src:
    description:
      - The configuration file on the control node (relative paths are looked up as C(copy) looks them up).
    type: path
    required: true
  partial:
    description:
      - Whether the file is a partial configuration, merged into the device's, rather than a whole one.
    type: bool
    default: false
  allow_empty:
    description:
      - Whether an empty file may be imported as a whole configuration; passed to C(swlink) as C(--force).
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
    support: full
  platform:
    platforms: posix
'''

EXAMPLES = r'''
- name: Put the reviewed configuration back
  swlink.switch.config_restore:
    device: "{{ swlink_ip }}"
    password: "{{ vault_switch_password }}"
    src: "configs/{{ inventory_hostname }}.cfg"
  delegate_to: "{{ swlink_site_host }}"

- name: Set the location alone
  swlink.switch.config_restore:
    device: "{{ swlink_ip }}"
    password: "{{ vault_switch_password }}"
    src: files/location.cfg
    partial: true
  delegate_to: "{{ swlink_site_host }}"
'''

RETURN = r'''
before_sha256:
  description: The SHA-256 of the export taken before the import.
  returned: success
  type: str
sha256:
  description: The SHA-256 of I(src).
  returned: success
  type: str
'''

import hashlib
import os

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_text
from ansible_collections.swlink.switch.plugins.module_utils.swlink import (
    Swlink, SwlinkError, device_argument_spec, fail, login_args, require_file_option, target_args)


def config_lines(data):
    text = to_text(data, errors='surrogate_or_replace')
    return [line.rstrip('\r') for line in text.split('\n') if line.rstrip('\r')]


def merged(current, partial):
    """The configuration that a partial import of partial into current gives:
    key=value replaces the first line starting with key=, other lines are added."""
    out = list(current)
    for line in partial:
        key, sep, dummy = line.partition('=')
        if sep and key:
            for i, have in enumerate(out):
                if have.startswith(key + '='):
                    out[i] = line
                    break
            else:
                out.append(line)
        else:
            out.append(line)
    return out


def shown(data):
    """Text for a diff, or a note for bytes that are not text."""
    try:
        return data.decode('utf-8')
    except UnicodeDecodeError:
        return '(binary configuration, %d bytes, sha256 %s)\n' % (len(data), hashlib.sha256(data).hexdigest())


def main():
    arguments = device_argument_spec()
    arguments.update(
        src=dict(type='path', required=True),
        partial=dict(type='bool', default=False),
        allow_empty=dict(type='bool', default=False),
        remote_src=dict(type='path'),
    )
    module = AnsibleModule(argument_spec=arguments, supports_check_mode=True)
    p = module.params
    require_file_option(module, 'remote_src')
    tool = Swlink(module)
    export = p['remote_src'] + '.current'
    try:
        with open(p['remote_src'], 'rb') as f:
            wanted = f.read()
        try:
            tool.run(['config', 'export'] + target_args(p)[:1] + [export] + target_args(p)[1:] + login_args(p),
                     password=p['password'])
            with open(export, 'rb') as f:
                current = f.read()
        finally:
            if os.path.exists(export):
                os.unlink(export)
        if p['partial']:
            have = config_lines(current)
            after_lines = merged(have, config_lines(wanted))
            changed = after_lines != have
            after = '\n'.join(after_lines) + '\n'
        else:
            changed = wanted != current
            after = shown(wanted)
        result = dict(changed=changed, before_sha256=hashlib.sha256(current).hexdigest(),
                      sha256=hashlib.sha256(wanted).hexdigest())
        if module._diff:
            result['diff'] = dict(before=shown(current), after=after,
                                  before_header='%s (export)' % p['device'], after_header=p['src'])
        if changed and not module.check_mode:
            verb = 'partial' if p['partial'] else 'import'
            args = ['config', verb] + target_args(p)[:1] + [p['remote_src']] + target_args(p)[1:]
            if p['allow_empty'] and not p['partial']:
                args.append('--force')
            tool.run(args + login_args(p), password=p['password'])
    except SwlinkError as e:
        fail(module, e)
    except (IOError, OSError) as e:
        module.fail_json(msg='cannot read %s: %s' % (getattr(e, 'filename', None) or p['remote_src'], e))
    module.exit_json(**result)


if __name__ == '__main__':
    main()
