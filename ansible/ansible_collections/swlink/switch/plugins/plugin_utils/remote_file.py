# -*- coding: utf-8 -*-
# Copyright: the swlink64 developers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
"""The action that the modules taking a control-node file share: copy src
into the action's temporary folder on the host of the connection (the site
host under delegate_to), run the module on that copy, and remove the folder
on every path."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

from ansible.errors import AnsibleError
from ansible.module_utils.common.text.converters import to_text
from ansible.plugins.action import ActionBase


class UploadAction(ActionBase):
    """Subclasses name the module and the copy's file name."""

    TRANSFERS_FILES = True
    MODULE = None
    FILE_NAME = None

    def run(self, tmp=None, task_vars=None):
        result = super(UploadAction, self).run(tmp, task_vars)
        del tmp
        args = dict(self._task.args)
        if not args.get('src'):
            return dict(result, failed=True, msg='src is required')
        try:
            # Looked up as copy's src is: the role's or playbook's files folder first.
            source = self._find_needle('files', args['src'])
        except AnsibleError as e:
            return dict(result, failed=True, msg='%s: %s' % (args['src'], to_text(e)))
        folder = self._make_tmp_path()
        try:
            remote = self._connection._shell.join_path(folder, self.FILE_NAME)
            self._transfer_file(source, remote)
            self._fixup_perms2((folder, remote))
            result.update(self._execute_module(module_name=self.MODULE, module_args=dict(args, remote_src=remote),
                                               task_vars=task_vars))
        finally:
            try:
                self._remove_tmp_path(folder, force=True)
            except AnsibleError as e:
                self._display.warning('could not remove %s: %s' % (folder, to_text(e)))
        self.shown(result, task_vars)
        return result

    def shown(self, result, task_vars):
        """What a subclass shows of the result on the control node."""
