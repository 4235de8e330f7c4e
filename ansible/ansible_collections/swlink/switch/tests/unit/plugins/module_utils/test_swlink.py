# -*- coding: utf-8 -*-
# Copyright: the swlink64 developers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
"""The reading of swlink's JSON lines, and the secrets' way to the tool."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import io
import os
import stat
import struct

import pytest

from ansible_collections.swlink.switch.plugins.module_utils import swlink
from ansible_collections.swlink.switch.plugins.module_utils.swlink import SwlinkError

# Lines as the tool writes them (DeviceRecord.toJson, Out.ok/fail, TrustCommand).
DEVICE = ('{"type":"device","schema":1,"command":"discover","ip":"10.231.1.11","mac":"02:5e:00:00:01:0b",'
          '"model":"SW-100","name":"dev-11","serial":"SN0011","host":"10.231.0.1","ipflag":0,"configPort":443,'
          '"netmask":"255.255.0.0","gateway":"0.0.0.0","dns1":"0.0.0.0","dns2":"0.0.0.0","location":"rack 1",'
          '"status":0,"svrflag":0,"version":1}')
SWEPT = ('{"type":"device","schema":1,"command":"sweep","ip":"10.231.1.12","mac":"02:5e:00:00:01:0c",'
         '"model":"SW-100","name":"dev-12","serial":"SN0012","host":"10.231.0.1","ipflag":null,"configPort":null,'
         '"netmask":null,"gateway":null,"dns1":null,"dns2":null,"location":"rack 1","status":0,"svrflag":0,"version":1}')
ERROR = ('{"type":"error","schema":1,"command":"verify","device":"10.231.1.11","exit":3,"status":-1,'
         '"message":"the device refused the login of admin"}')
RESULT = '{"type":"result","schema":1,"command":"verify","device":"10.231.1.11","status":0,"exit":0,"message":"ok"}'

PARSE_CASES = [
    ('device line', DEVICE, 'device'),
    ('error line', ERROR, 'error'),
    ('text with escapes', '{"type":"info","schema":1,"text":"Model SW-100\\nName \\u00e9t\\u00e9\\n"}', 'info'),
    ('members after type in any order', '{"schema":1,"type":"pin","device":"10.0.0.1","key":"sha256//x"}', 'pin'),
]


@pytest.mark.parametrize('text,kind', [c[1:] for c in PARSE_CASES], ids=[c[0] for c in PARSE_CASES])
def test_parse_line_reads_typed_lines(text, kind):
    assert swlink.parse_line(text)['type'] == kind


REFUSED_CASES = [
    ('schema of a newer tool', '{"type":"device","schema":2,"ip":"10.0.0.1"}', 'schema 2'),
    ('no schema, an older tool', '{"type":"device","ip":"10.0.0.1"}', 'schema (none)'),
    ('schema as text', '{"type":"device","schema":"1"}', 'schema 1;'),
    ('not JSON', 'swlink: discover: no interface', 'not JSON'),
    ('cut short', DEVICE[:40], 'not JSON'),
    ('an array', '[1,2]', 'without a type'),
    ('type not a text', '{"type":5,"schema":1}', 'without a type'),
    ('no type', '{"schema":1,"ip":"10.0.0.1"}', 'without a type'),
]


@pytest.mark.parametrize('text,words', [c[1:] for c in REFUSED_CASES], ids=[c[0] for c in REFUSED_CASES])
def test_parse_line_refuses(text, words):
    with pytest.raises(SwlinkError) as e:
        swlink.parse_line(text)
    assert words in e.value.msg


def test_unknown_schema_message_says_what_to_do():
    with pytest.raises(SwlinkError) as e:
        swlink.parse_line('{"type":"result","schema":7}')
    assert 'this collection reads schema 1 only' in e.value.msg
    assert e.value.facts['schema'] == 7


def test_parse_lines_skips_blank_lines_and_fails_on_one_bad_line():
    lines = swlink.parse_lines(DEVICE + '\n\n' + SWEPT + '\r\n' + RESULT + '\n')
    assert [x['type'] for x in lines] == ['device', 'device', 'result']
    with pytest.raises(SwlinkError):
        swlink.parse_lines(DEVICE + '\n{"type":"device","schema":2}\n')


def test_records_keep_null_for_fields_not_learned():
    lines = swlink.parse_lines(DEVICE + '\n' + SWEPT + '\n')
    swept = swlink.find_record(lines, '10.231.1.12')
    assert swept['netmask'] is None and swept['configPort'] is None
    assert 'type' not in swept and 'schema' not in swept and 'command' not in swept
    assert swlink.find_record(lines, '10.231.1.11')['netmask'] == '255.255.0.0'
    assert swlink.find_record(lines, '10.231.1.1') is None


OUTCOME_CASES = [
    ('success', 0, [RESULT], '', None, None),
    ('error line gives its message', 3, [ERROR], '', 'the device refused the login of admin', 3),
    ('last error line wins', 4, [ERROR.replace('refused the login', 'said no'), ERROR], '',
     'the device refused the login of admin', 4),
    ('no line: the exit status and stderr', 6, [], 'swlink: x.cfg: No such file\n', 'swlink exited 6', 6),
    ('unknown status', 99, [], '', 'unknown exit status', 99),
]


@pytest.mark.parametrize('rc,texts,stderr,msg,exit_rc', [c[1:] for c in OUTCOME_CASES],
                         ids=[c[0] for c in OUTCOME_CASES])
def test_outcome(rc, texts, stderr, msg, exit_rc):
    failure = swlink.outcome(rc, [swlink.parse_line(t) for t in texts], stderr)
    if msg is None:
        assert failure is None
        return
    assert msg in failure.msg
    assert failure.facts['rc'] == exit_rc


def test_target_and_login_args_never_hold_the_password():
    params = dict(device='10.0.0.5', port=8443, user='ops', password='s3cret', mac='02:5e:00:00:01:01',
                  iface='eth1', timeout=9)
    argv = swlink.target_args(params) + swlink.login_args(params)
    assert argv == ['10.0.0.5', '--port', '8443', '--mac', '02:5e:00:00:01:01', '--iface', 'eth1',
                    '--timeout', '9', '--user', 'ops', '--password-file', '-']
    assert 's3cret' not in ' '.join(argv)


class FakeModule(object):
    """Stands for AnsibleModule: records the call and answers as the tool would."""

    def __init__(self, tool, answer=(0, RESULT + '\n', ''), raises=None):
        self.params = dict(swlink_path=tool)
        self.answer = answer
        self.raises = raises
        self.calls = []

    def get_bin_path(self, name):
        return name

    def run_command(self, argv, data=None, check_rc=False, expand_user_and_vars=True):
        secret = None
        for option in ('--new-password-file', '--account-password-file'):
            if option in argv:
                path = argv[argv.index(option) + 1]
                mode = stat.S_IMODE(os.stat(path).st_mode)
                with open(path) as f:
                    secret = (path, mode, f.read())
        self.calls.append(dict(argv=argv, data=data, secret=secret, env=dict(os.environ)))
        if self.raises:
            raise self.raises
        return self.answer


@pytest.fixture
def tool(tmp_path):
    path = tmp_path / 'swlink'
    path.write_text('#!/bin/sh\n')
    path.chmod(0o755)
    return str(path)


def test_run_hands_password_on_stdin_and_second_secret_in_a_0600_file_removed_after(tool, monkeypatch):
    monkeypatch.setenv('SWLINK_PASSWORD', 'from-env')
    monkeypatch.setenv('SWLINK_ACCOUNT_PASSWORD', 'from-env-too')
    m = FakeModule(tool)
    rc, lines, dummy = swlink.Swlink(m).run(['account', 'add', '10.0.0.5', 'ops', '--password-file', '-'],
                                            password='login-pw', secret=('--account-password-file', 'acct-pw'))
    call = m.calls[0]
    assert rc == 0 and lines[0]['type'] == 'result'
    assert call['argv'][:2] == [tool, '--json']
    assert call['data'] == 'login-pw'
    path, mode, text = call['secret']
    assert mode == 0o600 and text == 'acct-pw\n'
    assert not os.path.exists(path)
    assert 'login-pw' not in call['argv'] and 'acct-pw' not in call['argv']
    # The tool would take these in place of what the module hands it.
    assert 'SWLINK_PASSWORD' not in call['env'] and 'SWLINK_ACCOUNT_PASSWORD' not in call['env']


@pytest.mark.parametrize('answer,raises', [
    ((3, ERROR + '\n', ''), None),
    ((0, '{"type":"result","schema":2}\n', ''), None),
    (None, OSError('exec failed')),
], ids=['tool fails', 'unknown schema', 'tool cannot start'])
def test_secret_file_is_removed_on_every_path(tool, answer, raises):
    m = FakeModule(tool, answer=answer, raises=raises)
    with pytest.raises((SwlinkError, OSError)):
        swlink.Swlink(m).run(['passwd', '10.0.0.5'], password='a', secret=('--new-password-file', 'b'))
    path = m.calls[0]['secret'][0]
    assert not os.path.exists(path)


@pytest.mark.parametrize('password,secret', [('a\nb', None), ('a', ('--new-password-file', 'b\rc'))],
                         ids=['login password', 'second secret'])
def test_secret_with_a_line_break_is_refused_before_the_tool_runs(tool, password, secret):
    m = FakeModule(tool)
    with pytest.raises(SwlinkError) as e:
        swlink.Swlink(m).run(['verify', '10.0.0.5'], password=password, secret=secret)
    assert 'line break' in e.value.msg and not m.calls


def test_missing_tool_is_named(tmp_path):
    m = FakeModule(str(tmp_path / 'nowhere' / 'swlink'))
    with pytest.raises(SwlinkError) as e:
        swlink.Swlink(m).run(['discover'])
    assert 'swlink not found' in e.value.msg


def frame(kind, data):
    return kind + struct.pack('>I', len(data)) + data


EXIT_0 = frame(b'X', struct.pack('>i', 0))
ANSWERS = [
    ('lines, then the exit', frame(b'O', b'{"a":1}\n') + frame(b'E', b'note\n') + frame(b'O', b'{"b":2}\n')
     + frame(b'X', struct.pack('>i', 3)), (3, '{"a":1}\n{"b":2}\n', 'note\n')),
    ('nothing but the exit', EXIT_0, (0, '', '')),
    ('refused', frame(b'R', b'started in /x, asked from /y'), None),
]


@pytest.mark.parametrize('stream,expected', [c[1:] for c in ANSWERS], ids=[c[0] for c in ANSWERS])
def test_warm_answer(stream, expected):
    assert swlink.WarmRuns.answer(io.BytesIO(stream)) == expected


@pytest.mark.parametrize('stream', [
    b'', frame(b'O', b'{"a":1}\n'), EXIT_0[:3], frame(b'O', b'abcdef')[:7], frame(b'Q', b''),
], ids=['nothing', 'no exit', 'a cut head', 'a cut frame', 'an unknown frame'])
def test_warm_answer_without_its_end_is_lost_never_run_again(stream):
    with pytest.raises(swlink.WarmRunLost) as e:
        swlink.WarmRuns.answer(io.BytesIO(stream))
    assert 'ended' in e.value.msg or 'unknown' in e.value.msg


def test_warm_request_frames_the_arguments_and_the_standard_input(tmp_path):
    runs = swlink.WarmRuns('/usr/bin/swlink', 30, env={'XDG_RUNTIME_DIR': str(tmp_path)}, cwd='/home/ops')
    assert runs.request(['config', 'export', '10.0.0.1', 'f\u00e9.cfg'], b'pw\n') == (
        b'swlink-warm 1\n/home/ops\x004\x00config\x00export\x0010.0.0.1\x00f\xc3\xa9.cfg\x00'
        + struct.pack('>I', 3) + b'pw\n')


def test_warm_runs_are_kept_apart_by_what_changes_a_run(tmp_path):
    env = {'XDG_RUNTIME_DIR': str(tmp_path), 'SWLINK_LOG': '/a/swlink.log', 'SSH_CLIENT': '10.0.0.9 5000 22'}

    def key(command='/usr/bin/swlink', idle=30, cwd='/home/ops', **changes):
        return swlink.WarmRuns(command, idle, env=dict(env, **changes), cwd=cwd).key()

    assert key() == key(SSH_CLIENT='10.0.0.8 6000 22', SHLVL='2')
    for other in (key(SWLINK_LOG='/b/swlink.log'), key(XDG_CONFIG_HOME='/c'), key(cwd='/'), key(idle=60),
                  key(command='/opt/swlink/bin/swlink')):
        assert other != key()


@pytest.mark.parametrize('make', ['group-writable', 'a link'])
def test_warm_runs_only_in_a_folder_of_the_users_own(tmp_path, make):
    base = tmp_path / 'swlink-warm'
    if make == 'a link':
        (tmp_path / 'elsewhere').mkdir(mode=0o700)
        base.symlink_to(tmp_path / 'elsewhere')
    else:
        base.mkdir()
        base.chmod(0o770)
    assert swlink.WarmRuns('/usr/bin/swlink', 30, env={'XDG_RUNTIME_DIR': str(tmp_path)}).folder is None


def test_search_and_sweep_never_go_to_a_warm_run(tool, tmp_path, monkeypatch):
    monkeypatch.setenv('XDG_RUNTIME_DIR', str(tmp_path))
    m = FakeModule(tool, answer=(0, '', ''))
    m.params.update(warm_runs=4, warm_idle=30)
    for args in (['discover', '--probes', '2'], ['sweep', '10.0.0.0/30']):
        swlink.Swlink(m).run(args)
    assert len(m.calls) == 2 and not (tmp_path / 'swlink-warm').exists()


@pytest.mark.parametrize('warm_runs,warm_idle', [(-1, 30), (65, 30), (4, 0), (4, 3601)])
def test_warm_settings_out_of_range_are_refused_before_the_tool_runs(tool, warm_runs, warm_idle):
    m = FakeModule(tool)
    m.params.update(warm_runs=warm_runs, warm_idle=warm_idle)
    with pytest.raises(SwlinkError) as e:
        swlink.Swlink(m).run(['verify', '10.0.0.5'], password='a')
    assert '0 to 64' in e.value.msg and not m.calls
