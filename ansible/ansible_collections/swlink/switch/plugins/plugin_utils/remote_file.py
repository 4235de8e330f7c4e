# -*- coding: utf-8 -*-
# Copyright: the swlink64 developers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
"""The step that the file modules' action plugins share: run the module on the
host of the connection (the site host under delegate_to) with a file of the
action's temporary folder there, and remove that folder on every path."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

from ansible.errors import AnsibleError
from ansible.module_utils.common.text.converters import to_text


def run_with_remote_file(action, task_vars, module_name, module_args, name, upload=None, after=None):
    """Runs module_name with module_args and the remote path of name in the
    action's temporary folder, first copying the control node's file upload
    there; after(remote_path, result) runs before the folder is removed.
    Returns the module's result."""
    tmp = action._make_tmp_path()
    try:
        remote = action._connection._shell.join_path(tmp, name)
        if upload is not None:
            action._transfer_file(upload, remote)
            action._fixup_perms2((tmp, remote))
        result = action._execute_module(module_name=module_name, module_args=module_args(remote),
                                        task_vars=task_vars)
        if after is not None and not result.get('failed'):
            after(remote, result)
        return result
    finally:
        try:
            action._remove_tmp_path(tmp, force=True)
        except AnsibleError as e:
            action._display.warning('could not remove %s: %s' % (tmp, to_text(e)))


def local_source(action, task_vars, path):
    """A control-node file named as copy's src is: relative to the role's or
    playbook's files folder."""
    try:
        return action._find_needle('files', path)
    except AnsibleError as e:
        raise AnsibleError('%s: %s' % (path, to_text(e)))
