# -*- coding: utf-8 -*-
# Copyright: the swlink64 developers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
name: swlink
short_description: Switches found on each site by a site host
description:
  - Runs C(swlink --json discover) (a broadcast search) and/or C(swlink --json sweep) on a host of each site, over SSH,
    and adds every device found as a host named C(SITE-ADDRESS).
  - Groups the hosts by site (C(site_SITE)) and by model (C(model_MODEL)); each record's fields are host variables
    C(swlink_FIELD) (C(swlink_ip), C(swlink_mac), C(swlink_model), ...), with C(swlink_site) and C(swlink_site_host),
    the site host to give C(delegate_to).
  - An inventory plugin cannot delegate, so it runs C(ssh) itself. A site host that is already in the inventory (put
    its source first) lends its C(ansible_host), C(ansible_port), C(ansible_user), C(ansible_ssh_private_key_file) and
    C(ansible_ssh_common_args); values given in the site entry win.
  - The configuration file's name must end in C(swlink.yml) or C(swlink.yaml).
version_added: 0.1.0
author: swlink64 developers (@swlink64)
extends_documentation_fragment:
  - ansible.builtin.constructed
  - ansible.builtin.inventory_cache
options:
  plugin:
    description: The name of this plugin; it makes a YAML file a configuration of this plugin.
    type: str
    required: true
    choices: [swlink.switch.swlink]
  sites:
    description: The sites, each searched from its site host.
    type: list
    elements: dict
    required: true
    suboptions:
      site_host:
        description: The site host's inventory name (the value of C(swlink_site_host)).
        type: str
        required: true
      name:
        description: The site's name in group and host names; default I(site_host).
        type: str
      ssh_host:
        description: The address SSH connects to; default the host's C(ansible_host), else I(site_host).
        type: str
      ssh_port:
        description: The SSH port.
        type: int
      ssh_user:
        description: The SSH user.
        type: str
      ssh_private_key_file:
        description: The SSH key.
        type: path
      ssh_args:
        description: Further C(ssh) arguments, as one string split as a shell would.
        type: str
      broadcast:
        description: Whether to run the broadcast search; default true unless a sweep is given.
        type: bool
      iface:
        description: Interfaces or host addresses for the broadcast probe.
        type: list
        elements: str
      cidr:
        description: A block to sweep.
        type: str
      range:
        description: A range C(START-END) to sweep.
        type: str
      addresses:
        description: Addresses to sweep.
        type: list
        elements: str
      swlink_path:
        description: C(swlink) on the site host.
        type: str
        default: swlink
  timeout:
    description: Seconds that one site's search may take, SSH included.
    type: int
    default: 120
'''

EXAMPLES = r'''
# sites.swlink.yml, used after the inventory that holds the site hosts:
#   ansible-playbook -i site_hosts.yml -i sites.swlink.yml nightly.yml
plugin: swlink.switch.swlink
sites:
  - site_host: site-a
    name: a
  - site_host: site-b
    name: b
    cidr: 10.232.1.0/24
    broadcast: true
keyed_groups:
  - key: swlink_location
    prefix: location
cache: true
cache_plugin: ansible.builtin.jsonfile
cache_connection: ~/.cache/swlink-inventory
cache_timeout: 3600
'''

import re
import shlex
import subprocess

from ansible.errors import AnsibleParserError
from ansible.inventory.helpers import get_group_vars
from ansible.module_utils.common.text.converters import to_text
from ansible.plugins.inventory import BaseInventoryPlugin, Cacheable, Constructable
from ansible.utils.vars import combine_vars
from ansible_collections.swlink.switch.plugins.module_utils.swlink import (
    SwlinkError, device_record, lines_of, outcome, parse_lines)


def group_name(prefix, text):
    return prefix + '_' + (re.sub(r'[^A-Za-z0-9_]', '_', text or '') or 'unknown')


def search_commands(site):
    """The swlink calls of one site, as argument vectors."""
    tool = site.get('swlink_path') or 'swlink'
    sweep = site.get('cidr') or site.get('range') or site.get('addresses')
    broadcast = site.get('broadcast')
    if broadcast is None:
        broadcast = not sweep
    calls = []
    if broadcast:
        argv = [tool, '--json', 'discover']
        if site.get('iface'):
            argv += ['--iface', ','.join(site['iface'])]
        calls.append(argv)
    if site.get('cidr'):
        calls.append([tool, '--json', 'sweep', site['cidr']])
    elif site.get('range'):
        start, dummy, end = site['range'].partition('-')
        calls.append([tool, '--json', 'sweep', start.strip(), end.strip()])
    elif site.get('addresses'):
        calls.append([tool, '--json', 'sweep', '--list', ','.join(site['addresses'])])
    return calls


def ssh_command(site, host_vars, remote_argv):
    """ssh to the site host, running remote_argv quoted for its shell."""
    target = site.get('ssh_host') or host_vars.get('ansible_host') or site['site_host']
    port = site.get('ssh_port') or host_vars.get('ansible_port')
    user = site.get('ssh_user') or host_vars.get('ansible_user')
    key = site.get('ssh_private_key_file') or host_vars.get('ansible_ssh_private_key_file')
    extra = site.get('ssh_args') if site.get('ssh_args') is not None else host_vars.get('ansible_ssh_common_args')
    argv = ['ssh', '-o', 'BatchMode=yes']
    if port:
        argv += ['-p', str(port)]
    if user:
        argv += ['-l', user]
    if key:
        argv += ['-i', key]
    if extra:
        argv += shlex.split(extra)
    return argv + [target, '--', ' '.join(shlex.quote(a) for a in remote_argv)]


class InventoryModule(BaseInventoryPlugin, Constructable, Cacheable):

    NAME = 'swlink.switch.swlink'

    def verify_file(self, path):
        return super(InventoryModule, self).verify_file(path) and path.endswith(('swlink.yml', 'swlink.yaml'))

    def parse(self, inventory, loader, path, cache=True):
        super(InventoryModule, self).parse(inventory, loader, path, cache)
        self._read_config_data(path)
        key = self.get_cache_key(path)
        use_cache = self.get_option('cache') and cache
        update_cache = self.get_option('cache') and not cache
        found = None
        if use_cache:
            try:
                found = self._cache[key]
            except KeyError:
                update_cache = True
        if found is None:
            found = dict((self.site_name(s), self.search(s)) for s in self.get_option('sites'))
        if update_cache:
            self._cache[key] = found
        self.populate(found)

    def site_name(self, site):
        return site.get('name') or site['site_host']

    def site_host_vars(self, name):
        host = self.inventory.get_host(name)
        if host is None:
            return {}
        return combine_vars(get_group_vars(host.get_groups()), host.get_vars())

    def search(self, site):
        """The records that the site host's swlink finds: a list of dicts."""
        records = {}
        host_vars = self.site_host_vars(site['site_host'])
        for remote in search_commands(site):
            argv = ssh_command(site, host_vars, remote)
            try:
                proc = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      timeout=self.get_option('timeout'), check=False)
            except (OSError, subprocess.TimeoutExpired) as e:
                raise AnsibleParserError('site %s: %s: %s' % (self.site_name(site), ' '.join(remote), to_text(e)))
            out, err = to_text(proc.stdout, errors='surrogate_or_replace'), to_text(proc.stderr)
            if proc.returncode == 255:
                raise AnsibleParserError('site %s: ssh to %s failed: %s'
                                         % (self.site_name(site), site['site_host'], err.strip()))
            try:
                lines = parse_lines(out)
                failure = outcome(proc.returncode, lines, err)
            except SwlinkError as e:
                raise AnsibleParserError('site %s: %s' % (self.site_name(site), e.msg))
            if failure is not None:
                raise AnsibleParserError('site %s: %s: %s' % (self.site_name(site), ' '.join(remote[2:]), failure.msg))
            for line in lines_of(lines, 'device'):
                record = device_record(line)
                # A broadcast record holds more fields than a sweep's: the first one found stays.
                records.setdefault(record.get('ip'), record)
        return [records[ip] for ip in sorted(records)]

    def populate(self, found):
        strict = self.get_option('strict')
        by_site = dict((self.site_name(s), s) for s in self.get_option('sites'))
        for site, records in found.items():
            site_group = self.inventory.add_group(group_name('site', site))
            for record in records:
                name = '%s-%s' % (site, record.get('ip'))
                self.inventory.add_host(name, group=site_group)
                model_group = self.inventory.add_group(group_name('model', record.get('model')))
                self.inventory.add_child(model_group, name)
                variables = dict(('swlink_' + k, v) for k, v in record.items())
                variables.update(swlink_site=site, swlink_site_host=by_site[site]['site_host'],
                                 swlink_record=record)
                for k, v in variables.items():
                    self.inventory.set_variable(name, k, v)
                self._set_composite_vars(self.get_option('compose'), variables, name, strict=strict)
                self._add_host_to_composed_groups(self.get_option('groups'), variables, name, strict=strict)
                self._add_host_to_keyed_groups(self.get_option('keyed_groups'), variables, name, strict=strict)
