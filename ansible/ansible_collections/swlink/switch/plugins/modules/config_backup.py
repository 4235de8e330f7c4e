#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: the swlink64 developers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: config_backup
short_description: Back a switch's configuration up to the control node
description:
  - Exports the device's configuration (C(swlink config export)) on the host where the module runs, brings it to
    the control node in the module's result (which the action plugin takes out before anything shows the result) and
    keeps it there as C(BACKUP_DIR/HOST_config.DATE@TIME), HOST being the inventory name.
  - The result is changed only when the export differs from the newest backup of that host; the same configuration
    writes nothing. The I(keep) newest backups of the host stay, older ones are removed.
  - In check mode the export runs (it changes nothing on the device) and nothing is written on the control node.
version_added: 0.1.0
author: swlink64 developers (@swlink64)
options:
  backup_dir:
    description:
      - The folder on the control node for the backups (made 0700 when missing). Relative to the playbook's folder;
        default its C(backup) folder.
    type: path
  keep:
    description:
      - How many backups of the host to keep, newest first (at least 1).
    type: int
    default: 7
  selector:
    description:
      - The export's selector, as C(swlink config export --selector) takes it.
    type: int
    default: 1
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
  action:
    description: The action plugin writes the export on the control node.
    support: full
notes:
  - Backups are 0600 files on the control node, since a configuration may hold secrets.
'''

EXAMPLES = r'''
- name: Nightly backup of every switch, through its site host
  swlink.switch.config_backup:
    device: "{{ swlink_ip }}"
    password: "{{ vault_switch_password }}"
    backup_dir: /srv/backups/switches
    keep: 30
  delegate_to: "{{ swlink_site_host }}"
'''

RETURN = r'''
backup_path:
  description: The backup on the control node that holds this configuration (the new one, or the newest when unchanged).
  returned: success, unless in check mode with a changed configuration
  type: str
  sample: /srv/backups/switches/sw-a-11_config.2027-01-04@02:00:03
sha256:
  description: The SHA-256 of the exported configuration.
  returned: success
  type: str
size:
  description: The size of the exported configuration in bytes.
  returned: success
  type: int
removed:
  description: Older backups removed to keep I(keep).
  returned: success
  type: list
  elements: str
'''

import base64
import hashlib
import os
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.swlink.switch.plugins.module_utils.swlink import (
    Swlink, SwlinkError, device_argument_spec, fail, login_args, target_args)


def main():
    arguments = device_argument_spec()
    arguments.update(
        backup_dir=dict(type='path'),
        keep=dict(type='int', default=7),
        selector=dict(type='int', default=1),
    )
    module = AnsibleModule(argument_spec=arguments, supports_check_mode=True)
    p = module.params
    fd, path = tempfile.mkstemp(prefix='swlink-export-', dir=module.tmpdir)
    os.close(fd)
    try:
        Swlink(module).run(['config', 'export'] + target_args(p)[:1] + [path] + target_args(p)[1:]
                           + ['--selector', str(p['selector'])] + login_args(p), password=p['password'])
        with open(path, 'rb') as f:
            data = f.read()
    except SwlinkError as e:
        fail(module, e)
    except (IOError, OSError) as e:
        module.fail_json(msg='cannot read the export: %s' % e)
    finally:
        os.unlink(path)
    # The action plugin takes __backup__ out of the result and writes it on
    # the control node; it never reaches a callback or a log.
    module.exit_json(changed=False, sha256=hashlib.sha256(data).hexdigest(), size=len(data),
                     __backup__=base64.b64encode(data).decode('ascii'))


if __name__ == '__main__':
    main()
