# -*- coding: utf-8 -*-
# Copyright: the swlink64 developers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
"""Runs ``swlink --json`` and reads its typed lines.

Every module of the collection goes through ``Swlink.run``: it builds the
argument vector (never a shell line), hands the login password to the tool on
standard input and a second secret in a 0600 temporary file that is removed on
every path, and reads stdout as one JSON object per line, each with a ``type``
and the ``schema`` of the tool's output.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os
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


def device_argument_spec():
    return dict(
        device=dict(type='str', required=True),
        port=dict(type='int', default=443),
        user=dict(type='str', default='admin'),
        password=dict(type='str', required=True, no_log=True),
        mac=dict(type='str'),
        iface=dict(type='str'),
        timeout=dict(type='int'),
        swlink_path=dict(type='path', default='swlink'),
    )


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
            rc, out, err = self.module.run_command(argv, data=password, check_rc=False,
                                                   expand_user_and_vars=False)
        finally:
            if path is not None:
                remove_quietly(path)
        lines = parse_lines(out)
        failure = outcome(rc, lines, err)
        if check and failure is not None:
            raise failure
        return rc, lines, err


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
