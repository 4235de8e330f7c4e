# -*- coding: utf-8 -*-
# Copyright: the swlink64 developers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
"""Backup names: HOST_config.DATE@TIME, found and ordered by time."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import datetime
import os

from ansible_collections.swlink.switch.plugins.action import config_backup


def test_backups_of_a_host_oldest_first(tmp_path):
    for name in ['sw1_config.2027-01-02@10:00:00', 'sw1_config.2027-01-01@23:59:59', 'sw1_config.2027-01-02@10:00:00-2',
                 'sw1_config.2027-01-02@10:00:00-10', 'sw10_config.2027-01-03@00:00:00', 'sw1_config.bad',
                 '.sw1_config.tmp']:
        (tmp_path / name).write_text('x')
    names = [os.path.basename(p) for p in config_backup.backups_of(str(tmp_path), 'sw1')]
    assert names == ['sw1_config.2027-01-01@23:59:59', 'sw1_config.2027-01-02@10:00:00',
                     'sw1_config.2027-01-02@10:00:00-2', 'sw1_config.2027-01-02@10:00:00-10']


def test_new_name_never_replaces_a_backup(tmp_path):
    now = datetime.datetime(2027, 1, 4, 2, 0, 3)
    first = config_backup.new_name(str(tmp_path), 'sw1', now)
    assert os.path.basename(first) == 'sw1_config.2027-01-04@02:00:03'
    open(first, 'w').close()
    assert config_backup.new_name(str(tmp_path), 'sw1', now) == first + '-1'


def test_inventory_names_become_one_file_name():
    assert config_backup.file_host('site-a/10.0.0.5') == 'site-a_10.0.0.5'
    assert config_backup.file_host('../x') == '_x'
    assert config_backup.file_host('sw 1') == 'sw_1'
