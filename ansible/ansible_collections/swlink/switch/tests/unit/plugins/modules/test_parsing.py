# -*- coding: utf-8 -*-
# Copyright: the swlink64 developers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
"""What the modules read from swlink's lines: progress, settings, configurations."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import pytest

from ansible_collections.swlink.switch.plugins.modules import config_restore, firmware, network


def progress(percent, descr):
    return ('{"type":"progress","schema":1,"mac":"02:5e:00:00:01:0b","status":0,"progress":%d,"descr":"%s"}'
            % (percent, descr))


def test_firmware_progress_from_stderr_among_other_lines():
    stderr = '\n'.join([
        'swlink: firmware 10.0.0.5: note',
        progress(0, 'Uploading'), progress(50, 'Uploading'), progress(100, 'Saving'),
        '{"type":"progress","schema":2,"progress":1}',
        '{not json',
        progress(100, 'Done'),
    ])
    records = firmware.progress_records(stderr)
    assert [r['progress'] for r in records] == [0, 50, 100, 100]
    assert 'schema' not in records[0] and 'type' not in records[0]
    assert [r['descr'] for r in firmware.phases(records)] == ['Uploading', 'Saving', 'Done']


def test_firmware_phases_keep_the_last_record():
    records = firmware.progress_records('\n'.join([progress(0, 'Uploading'), progress(90, 'Uploading')]))
    assert [r['progress'] for r in firmware.phases(records)] == [0, 90]
    assert firmware.phases([]) == []


def test_network_settings_compare_only_what_is_given():
    record = dict(ip='10.0.0.5', netmask='255.255.0.0', gateway='0.0.0.0', dns1='0.0.0.0', dns2='0.0.0.0',
                  ipflag=0, model='SW-100')
    before = network.current_settings(record)
    params = dict(address=None, netmask='255.255.0.0', gateway='10.0.0.254', dns1=None, dns2=None, address_mode=None)
    after = network.wanted_settings(params, before)
    assert [f for f in network.NETWORK_FIELDS if before[f] != after[f]] == ['gateway']
    assert network.network_args(after) == ['--all-fields', '--ip', '10.0.0.5', '--netmask', '255.255.0.0',
                                           '--gateway', '10.0.0.254', '--dns1', '0.0.0.0', '--dns2', '0.0.0.0',
                                           '--ipflag', '0']


MERGE_CASES = [
    ('replaces a key', ['hostname=a', 'ip=1'], ['hostname=b'], ['hostname=b', 'ip=1']),
    ('adds a new key', ['hostname=a'], ['location=r1'], ['hostname=a', 'location=r1']),
    ('same value: no change', ['hostname=a'], ['hostname=a'], ['hostname=a']),
    ('a line without a key is added', ['hostname=a'], ['banner'], ['hostname=a', 'banner']),
    ('only the first line of a key', ['k=1', 'k=2'], ['k=3'], ['k=3', 'k=2']),
]


@pytest.mark.parametrize('current,partial,expected', [c[1:] for c in MERGE_CASES], ids=[c[0] for c in MERGE_CASES])
def test_partial_configuration_merge(current, partial, expected):
    assert config_restore.merged(current, partial) == expected


def test_configuration_lines_drop_carriage_returns_and_empty_lines():
    assert config_restore.config_lines(b'a=1\r\n\r\nb=2\n') == ['a=1', 'b=2']
    assert 'binary configuration, 2 bytes' in config_restore.shown(b'\xff\xfe')
