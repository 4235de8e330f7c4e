# -*- coding: utf-8 -*-
# Copyright: the swlink64 developers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import base64
import datetime
import filecmp
import os
import re
import tempfile

from ansible.errors import AnsibleError
from ansible.module_utils.common.text.converters import to_bytes, to_text
from ansible.plugins.action import ActionBase

# HOST_config.YYYY-MM-DD@HH:MM:SS, with -N when a second backup falls in the same second.
STAMP = r'_config\.(\d{4}-\d\d-\d\d@\d\d:\d\d:\d\d)(?:-(\d+))?$'


def file_host(name):
    """The inventory name as a file name: one component, never hidden."""
    return re.sub(r'[^A-Za-z0-9_.-]', '_', name).lstrip('.') or '_'


def backups_of(folder, host):
    """The host's backups in folder, oldest first."""
    pattern = re.compile(re.escape(host) + STAMP)
    try:
        names = os.listdir(folder)
    except OSError:
        return []
    found = []
    for name in names:
        m = pattern.match(name)
        if m:
            found.append(((m.group(1), int(m.group(2) or 0)), name))
    return [os.path.join(folder, name) for dummy, name in sorted(found)]


def new_name(folder, host, now):
    base = os.path.join(folder, '%s_config.%s' % (host, now.strftime('%Y-%m-%d@%H:%M:%S')))
    name, n = base, 0
    while os.path.lexists(name):
        n += 1
        name = '%s-%d' % (base, n)
    return name


class ActionModule(ActionBase):
    """Runs the export on the site host and keeps what it returns on the
    control node, only when it differs from the host's newest backup."""

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp
        args = dict(self._task.args)
        host = file_host(task_vars.get('inventory_hostname', 'host'))
        folder = args.get('backup_dir') or os.path.join(self._loader.get_basedir(), 'backup')
        folder = os.path.join(self._loader.get_basedir(), os.path.expanduser(folder))
        try:
            keep = int(args.get('keep', 7))
        except (TypeError, ValueError):
            return dict(result, failed=True, msg='keep takes a number')
        if keep < 1:
            return dict(result, failed=True, msg='keep takes 1 or more')
        if not os.path.isdir(folder) and not self._task.check_mode:
            os.makedirs(folder, 0o700)
        result.update(self._execute_module(module_name='swlink.switch.config_backup', module_args=args,
                                           task_vars=task_vars))
        self._remove_tmp_path(self._connection._shell.tmpdir)
        content = result.pop('__backup__', None)
        if result.get('failed'):
            return result
        if content is None:
            return dict(result, failed=True, msg='the module returned no configuration')
        fd, local = tempfile.mkstemp(prefix='.%s_config.' % host, dir=folder if os.path.isdir(folder) else None)
        try:
            os.write(fd, base64.b64decode(content))
            os.close(fd)
            fd = None
            os.chmod(local, 0o600)
            existing = backups_of(folder, host)
            if existing and filecmp.cmp(existing[-1], local, shallow=False):
                result.update(changed=False, backup_path=existing[-1], removed=[])
                return result
            result['changed'] = True
            if self._task.check_mode:
                result['removed'] = []
                return result
            target = new_name(folder, host, datetime.datetime.now())
            os.rename(local, target)
            existing.append(target)
            removed = existing[:-keep] if len(existing) > keep else []
            for old in removed:
                os.unlink(old)
            result.update(backup_path=target, removed=removed)
            return result
        except (IOError, OSError, AnsibleError) as e:
            return dict(result, failed=True, msg='backup of %s: %s' % (host, to_text(e)))
        finally:
            if fd is not None:
                os.close(fd)
            if os.path.lexists(to_bytes(local)):
                os.unlink(local)
