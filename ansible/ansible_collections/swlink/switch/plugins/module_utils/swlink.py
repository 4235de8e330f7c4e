# -*- coding: utf-8 -*-
# Copyright: the swlink64 developers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
"""Runs ``swlink --json`` and reads its typed lines.

Every module of the collection goes through ``Swlink.run``: it builds the
argument vector (never a shell line), hands the login password to the tool on
standard input and a second secret in a 0600 temporary file that is removed on
every path, and reads stdout as one JSON object per line, each with a ``type``
and the ``schema`` of the tool's output. With ``warm_runs``, a command goes to
a run of the tool started ahead on this host (``WarmRuns``) when one is idle.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import hashlib
import json
import os
import socket
import stat
import struct
import subprocess
import tempfile

# The version of swlink's JSON lines that this collection reads.
SCHEMA = 1

# swlink's exit statuses, as its --help and man page list them.
EXIT_TEXT = {
    0: 'success',
    1: 'the device refused or failed, or nothing changed',
    2: 'usage error',
    3: 'authentication refused',
    4: 'the device is unreachable or timed out',
    5: "the device's certificate is not trusted",
    6: 'a local file cannot be used',
    7: 'not permitted (a privilege is missing)',
}

# Secrets that the tool would take from its environment in place of what the
# module hands it; they are removed from the child's environment.
SECRET_ENV = ('SWLINK_PASSWORD', 'SWLINK_NEW_PASSWORD', 'SWLINK_ACCOUNT_PASSWORD')

# The settings that a network change sends, in the tool's order.
NETWORK_FIELDS = ('ip', 'netmask', 'gateway', 'dns1', 'dns2', 'ipflag')


class SwlinkError(Exception):
    """A failure with what a module reports: a message and the tool's facts."""

    def __init__(self, msg, **facts):
        super(SwlinkError, self).__init__(msg)
        self.msg = msg
        self.facts = facts


def parse_line(text):
    """One line of swlink's --json output as a dict; SwlinkError when it is
    not an object with a type, or when its schema is not the one read here."""
    try:
        obj = json.loads(text)
    except ValueError as e:
        raise SwlinkError('swlink wrote a line that is not JSON (%s): %s' % (e, text[:200]))
    if not isinstance(obj, dict) or not isinstance(obj.get('type'), str):
        raise SwlinkError('swlink wrote a JSON line without a type: %s' % text[:200])
    schema = obj.get('schema')
    if schema != SCHEMA:
        raise SwlinkError(
            'swlink writes JSON lines of schema %s; this collection reads schema %d only: install the'
            ' swlink.switch release made for this swlink' % ('(none)' if schema is None else schema, SCHEMA),
            schema=schema)
    return obj


def parse_lines(stdout):
    """Every non-empty line of stdout, parsed; a bad line fails the whole call."""
    return [parse_line(line) for line in stdout.splitlines() if line.strip()]


def lines_of(lines, kind):
    return [line for line in lines if line['type'] == kind]


def device_record(line):
    """A device line without its framing members: the record's own fields."""
    return dict((k, v) for k, v in line.items() if k not in ('type', 'schema', 'command'))


def find_record(lines, address):
    """The first device line whose ip is address, as a record, or None."""
    for line in lines_of(lines, 'device'):
        if line.get('ip') == address:
            return device_record(line)
    return None


def outcome(rc, lines, stderr=''):
    """The result of one call: None on success, else a SwlinkError naming the
    tool's own message (its error line) and its exit status."""
    if rc == 0:
        return None
    errors = lines_of(lines, 'error')
    if errors:
        e = errors[-1]
        msg = e.get('message') or EXIT_TEXT.get(rc, 'failed')
        return SwlinkError(msg, rc=rc, exit_text=EXIT_TEXT.get(rc, 'unknown exit status'),
                           device_status=e.get('status'))
    tail = stderr.strip().splitlines()[-1:] if stderr else []
    text = EXIT_TEXT.get(rc, 'unknown exit status')
    return SwlinkError('swlink exited %d (%s)%s' % (rc, text, ': ' + tail[0] if tail else ''), rc=rc, exit_text=text)


def target_args(params):
    """The options that every single-device command takes, from the shared
    options of the device document fragment."""
    args = [params['device'], '--port', str(params['port'])]
    if params.get('mac'):
        args += ['--mac', params['mac']]
    if params.get('iface'):
        args += ['--iface', params['iface']]
    if params.get('timeout'):
        args += ['--timeout', str(params['timeout'])]
    return args


def login_args(params):
    return ['--user', params['user'], '--password-file', '-']


def tool_argument_spec():
    """The options of the tool itself, in every module."""
    return dict(
        swlink_path=dict(type='path', default='swlink'),
        warm_runs=dict(type='int', default=0),
        warm_idle=dict(type='int', default=30),
    )


def device_argument_spec():
    arguments = dict(
        device=dict(type='str', required=True),
        port=dict(type='int', default=443),
        user=dict(type='str', default='admin'),
        password=dict(type='str', required=True, no_log=True),
        mac=dict(type='str'),
        iface=dict(type='str'),
        timeout=dict(type='int'),
    )
    arguments.update(tool_argument_spec())
    return arguments


class Swlink(object):
    """The tool on the host where the module runs."""

    def __init__(self, module, path=None):
        self.module = module
        self.path = path or module.params.get('swlink_path') or 'swlink'

    def command(self):
        found = self.module.get_bin_path(self.path) if os.sep not in self.path else self.path
        if not found or not os.access(found, os.X_OK):
            raise SwlinkError('swlink not found on this host (%s): install it, or give swlink_path' % self.path)
        return found

    def run(self, args, password=None, secret=None, check=True):
        """Runs ``swlink --json ARGS``. password goes to standard input (the
        tool reads it with ``--password-file -``); secret is (OPTION, VALUE):
        VALUE is written to a 0600 file given as ``OPTION FILE``, removed when
        the call ends. Returns (rc, lines, stderr); with check, a failure
        raises SwlinkError."""
        argv = [self.command(), '--json'] + list(args)
        for value in (password, secret[1] if secret else None):
            if value is not None and ('\n' in value or '\r' in value):
                raise SwlinkError('a password cannot hold a line break: swlink reads the first line only')
        for k in SECRET_ENV:
            os.environ.pop(k, None)
        path = None
        try:
            if secret is not None:
                option, value = secret
                path = write_secret(value)
                argv += [option, path]
            answer = self.run_warm(argv[1:], password)
            if answer is None:
                answer = self.module.run_command(argv, data=password, check_rc=False, expand_user_and_vars=False)
            rc, out, err = answer
        finally:
            if path is not None:
                remove_quietly(path)
        lines = parse_lines(out)
        failure = outcome(rc, lines, err)
        if check and failure is not None:
            raise failure
        return rc, lines, err

    def run_warm(self, args, password):
        """(rc, stdout, stderr) from a warm run, or None when warm runs are
        off or none could take the command; keeps warm_runs of them parked."""
        count, idle = self.module.params.get('warm_runs'), self.module.params.get('warm_idle')
        count, idle = 0 if count is None else count, 30 if idle is None else idle
        if not 0 <= count <= 64 or not 1 <= idle <= 3600:
            raise SwlinkError('warm_runs takes 0 to 64 and warm_idle 1 to 3600 seconds')
        words = [a for a in args if not a.startswith('-')]
        # A search and a sweep take their pacing from the launcher: always a run of their own.
        if count == 0 or not words or words[0] in ('discover', 'sweep'):
            return None
        warm = WarmRuns(self.command(), idle)
        if warm.folder is None:
            return None
        data = None if password is None else (password + '\n').encode('utf-8')
        try:
            return warm.run(args, data)
        finally:
            warm.top_up(count)


class WarmRunLost(SwlinkError):
    """A warm run ended after it took the command: it may have acted, so the
    command is not run again."""


class WarmRuns(object):
    """Runs of swlink started ahead on this host, each parked in a private
    folder until a module hands it one command; the JVM's start is then
    behind it. The folder is named after everything that makes two runs
    alike (the program, the environment, the working folder, the idle
    time), so a command only ever goes to a run started as it would have
    been. The protocol is the tool's (see its WarmRun)."""

    MAGIC = b'swlink-warm 1\n'
    # What differs between two sessions of one user without changing what swlink does.
    SESSION_ENV = frozenset(('SSH_CLIENT', 'SSH_CONNECTION', 'SSH_TTY', 'SSH_AUTH_SOCK', 'SHLVL', '_', 'PWD',
                             'OLDPWD', 'XDG_SESSION_ID', 'TERM', 'MAIL', 'MOTD_SHOWN'))

    def __init__(self, command, idle, env=None, cwd=None):
        self.command = command
        self.idle = idle
        self.env = dict(os.environ if env is None else env)
        self.cwd = cwd or os.getcwd()
        self.folder = self.private_folder()

    def key(self):
        alike = dict((k, v) for k, v in self.env.items() if k not in self.SESSION_ENV)
        text = json.dumps([os.path.realpath(self.command), self.cwd, os.getuid(), self.idle, sorted(alike.items())])
        return hashlib.sha256(text.encode('utf-8', 'surrogateescape')).hexdigest()[:24]

    def private_folder(self):
        """The folder of runs like this one, made 0700; None when there is no
        folder of this user's own to keep them in."""
        base = self.env.get('XDG_RUNTIME_DIR') or os.path.join(os.path.expanduser('~'), '.cache')
        path = os.path.join(base, 'swlink-warm')
        for folder in (path, os.path.join(path, self.key())):
            try:
                os.mkdir(folder, 0o700)
            except OSError:
                pass
            try:
                st = os.lstat(folder)
            except OSError:
                return None
            if not stat.S_ISDIR(st.st_mode) or st.st_uid != os.getuid() or st.st_mode & 0o077:
                return None
        return folder

    def idle_runs(self):
        try:
            return sorted(n for n in os.listdir(self.folder) if n.endswith('.idle'))
        except OSError:
            return []

    def run(self, args, stdin):
        """(rc, stdout, stderr) from the first idle run that takes the
        command, or None when none does."""
        for name in self.idle_runs():
            claimed = os.path.join(self.folder, name[:-len('.idle')] + '.claimed')
            try:
                # Only one rename wins: the run is ours alone.
                os.rename(os.path.join(self.folder, name), claimed)
            except OSError:
                continue
            answer = self.ask(claimed, args, stdin)
            if answer is not None:
                return answer
        return None

    def request(self, args, stdin):
        strings = [self.cwd, str(len(args))] + list(args)
        body = b''.join(s.encode('utf-8', 'surrogateescape') + b'\0' for s in strings)
        stdin = stdin or b''
        return self.MAGIC + body + struct.pack('>I', len(stdin)) + stdin

    def ask(self, path, args, stdin):
        """The answer of the run listening at path; None when it cannot take
        the command (it ended, or refused it), which then runs as usual."""
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            try:
                s.settimeout(5)
                s.connect(path)
            except OSError:
                # Killed outright, it left its socket behind.
                remove_quietly(path)
                return None
            self.raise_priority(int(os.path.basename(path).split('.')[0]))
            try:
                s.sendall(self.request(args, stdin))
            except OSError:
                return None
            s.settimeout(None)
            return self.answer(s.makefile('rb'))
        finally:
            s.close()

    # A run starts at the lowest CPU priority, so that starting it never
    # slows the commands that run meanwhile: its nice value, and that of its
    # session's scheduling group where the kernel groups sessions (autogroup),
    # as each one is weighed against every other session whatever the nice
    # values inside. The run that takes a command is raised to this module's
    # own priority, every thread of it (its process group). Only a privileged
    # user can raise it: another's run keeps the low one.
    LOWEST = 19

    @classmethod
    def lower_priority(cls):
        """In the new run, before it starts."""
        os.nice(cls.LOWEST)
        cls.set_group_nice('self', cls.LOWEST)

    @classmethod
    def raise_priority(cls, pid):
        try:
            os.setpriority(os.PRIO_PGRP, pid, os.getpriority(os.PRIO_PROCESS, 0))
        except OSError:
            pass
        cls.set_group_nice(str(pid), cls.group_nice('self'))

    @staticmethod
    def group_nice(pid):
        try:
            with open('/proc/%s/autogroup' % pid) as f:
                return int(f.read().split()[-1])
        except (OSError, ValueError, IndexError):
            return 0

    @staticmethod
    def set_group_nice(pid, value):
        try:
            with open('/proc/%s/autogroup' % pid, 'w') as f:
                f.write('%d\n' % value)
        except (OSError, IOError):
            pass

    @staticmethod
    def answer(stream):
        out, err = [], []
        while True:
            head = stream.read(5)
            if len(head) < 5:
                raise WarmRunLost('the warm run of swlink ended before its command did; it is not run again, since'
                                  ' it may have acted: see the swlink log on this host')
            kind, length = head[:1], struct.unpack('>I', head[1:])[0]
            data = stream.read(length)
            if len(data) < length:
                raise WarmRunLost('the warm run of swlink ended in the middle of its answer')
            if kind == b'O':
                out.append(data)
            elif kind == b'E':
                err.append(data)
            elif kind == b'X':
                return (struct.unpack('>i', data)[0], b''.join(out).decode('utf-8', 'replace'),
                        b''.join(err).decode('utf-8', 'replace'))
            elif kind == b'R':
                return None
            else:
                raise WarmRunLost('the warm run of swlink answered a frame of an unknown kind')

    def top_up(self, count):
        """Starts one more run when fewer than count are parked: each command
        takes one, so a host keeps as many as its tasks use at once. It starts
        at the lowest priority, in a session of its own (see LOWEST)."""
        if len(self.idle_runs()) >= count:
            return
        env = dict(self.env, SWLINK_PARK=self.folder, SWLINK_PARK_IDLE=str(self.idle))
        try:
            subprocess.Popen([self.command], env=env, cwd=self.cwd, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, close_fds=True,
                             start_new_session=True, preexec_fn=self.lower_priority)
        except (OSError, subprocess.SubprocessError):
            # No run this time: the next task starts swlink itself.
            pass


def write_secret(value):
    """A 0600 file holding value and a line feed; the caller removes it."""
    fd, path = tempfile.mkstemp(prefix='swlink-secret-')
    try:
        os.fchmod(fd, 0o600)
        os.write(fd, (value + '\n').encode('utf-8'))
    except Exception:
        os.close(fd)
        remove_quietly(path)
        raise
    os.close(fd)
    return path


def remove_quietly(path):
    try:
        os.unlink(path)
    except OSError:
        pass


def require_file_option(module, name):
    """The path that a file module's action plugin passes; the module is not
    meant to run without it."""
    if not module.params.get(name):
        module.fail_json(msg='%s is missing: the action plugin of %s sets it' % (name, module._name))
    return module.params[name]


def fail(module, error, **result):
    """Ends the module with error's message and facts."""
    result.update(error.facts)
    module.fail_json(msg=error.msg, **result)
