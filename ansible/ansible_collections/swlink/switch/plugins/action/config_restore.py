# -*- coding: utf-8 -*-
# Copyright: the swlink64 developers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

from ansible_collections.swlink.switch.plugins.plugin_utils.remote_file import UploadAction


class ActionModule(UploadAction):
    """Copies the configuration to the site host; the module compares and imports it there."""

    MODULE = 'swlink.switch.config_restore'
    FILE_NAME = 'config'
