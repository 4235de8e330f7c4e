# -*- coding: utf-8 -*-
# Copyright: the swlink64 developers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

from ansible_collections.swlink.switch.plugins.plugin_utils.remote_file import UploadAction


class ActionModule(UploadAction):
    """Copies the image to the site host, where the module streams it to the
    device; shows the progress phases with -v."""

    MODULE = 'swlink.switch.firmware'
    FILE_NAME = 'image'

    def shown(self, result, task_vars):
        host = task_vars.get('inventory_hostname', '')
        for record in result.get('progress') or []:
            self._display.v('%s: firmware %s%% %s' % (host, record.get('progress'), record.get('descr', '')))
