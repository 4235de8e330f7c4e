# -*- coding: utf-8 -*-
# Copyright: the swlink64 developers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

from ansible.errors import AnsibleError
from ansible.module_utils.common.text.converters import to_text
from ansible.plugins.action import ActionBase
from ansible_collections.swlink.switch.plugins.plugin_utils.remote_file import (
    local_source, run_with_remote_file)


class ActionModule(ActionBase):
    """Copies the image to the site host, runs the module on that copy, and
    shows the progress phases with -v."""

    TRANSFERS_FILES = True

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp
        args = dict(self._task.args)
        if not args.get('src'):
            return dict(result, failed=True, msg='src is required')
        try:
            source = local_source(self, task_vars, args['src'])
        except AnsibleError as e:
            return dict(result, failed=True, msg=to_text(e))

        def module_args(remote):
            return dict(args, remote_src=remote)

        result.update(run_with_remote_file(self, task_vars, 'swlink.switch.firmware', module_args, 'image',
                                           upload=source))
        host = task_vars.get('inventory_hostname', '')
        for record in result.get('progress') or []:
            self._display.v('%s: firmware %s%% %s' % (host, record.get('progress'), record.get('descr', '')))
        return result
