# -*- coding: utf-8 -*-
# Copyright: the swlink64 developers
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):

    # The device that a module works on.
    ADDRESS = r'''
options:
  device:
    description:
      - The device's address (dotted IPv4), as the host where the module runs reaches it.
    type: str
    required: true
  port:
    description:
      - The device's command port.
    type: int
    default: 443
'''

    # The login and the ARP pin of every command on one device; with ADDRESS.
    DOCUMENTATION = r'''
options:
  user:
    description:
      - The account that logs in.
    type: str
    default: admin
  password:
    description:
      - The login password, best kept in a vaulted variable.
      - It reaches C(swlink) on its standard input, never on its command line, and never appears in a result.
    type: str
    required: true
  mac:
    description:
      - The device's MAC, for the ARP pin around the command. Without it, C(swlink) takes the host's ARP entry for the device.
    type: str
  iface:
    description:
      - The host address or interface name that reaches the device. Without it, the source address of the route to the device.
    type: str
  timeout:
    description:
      - The command's timeout in seconds (C(swlink)'s default when not given).
    type: int
  swlink_path:
    description:
      - The C(swlink) program on the host where the module runs, by name on C(PATH) or by path.
    type: path
    default: swlink
notes:
  - The module runs C(swlink --json) on the host where it runs, the control node or a site host given with C(delegate_to),
    and reads its typed lines; it refuses lines of a schema it does not know.
  - Commands on one device pin the device's MAC in the host's ARP table, so C(swlink) needs CAP_NET_ADMIN there.
'''

    # Options of the tool alone, for modules that contact no device.
    TOOL = r'''
options:
  swlink_path:
    description:
      - The C(swlink) program on the host where the module runs, by name on C(PATH) or by path.
    type: path
    default: swlink
'''

    # Warm runs of the tool, in every module.
    WARM = r'''
options:
  warm_runs:
    description:
      - How many runs of C(swlink) to keep started ahead on the host where the module runs, each parked until a task
        hands it one command, so that the task does not wait for the JVM to start (most of a short command's time).
      - Each run serves one command, as a run of its own (its own log section, ARP pin record and exit status), and
        ends when unused for I(warm_idle) seconds. Set it to the number of tasks that run at once on that host (the
        forks that delegate to it); C(0) starts none. Each parked run holds about 50 MB of the host's memory.
      - The runs are kept in a folder of the user's own, C($XDG_RUNTIME_DIR/swlink-warm) or C(~/.cache/swlink-warm),
        one per C(swlink) program, environment and working folder, so a command goes only to a run started as it
        would have been itself. C(swlink discover) and C(swlink sweep) always start anew.
      - Best set for a whole play with C(module_defaults) and the C(group/swlink.switch.swlink) group.
    type: int
    default: 0
  warm_idle:
    description:
      - The seconds that a warm run waits for a command before it ends.
    type: int
    default: 30
'''

    # The modules whose action plugin copies src to the host where they run.
    UPLOAD = r'''
options:
  remote_src:
    description:
      - The copy of I(src) on the host where the module runs. The action plugin sets it and removes the copy
        afterwards; give it only when running the module without that plugin.
    type: path
attributes:
  action:
    description: An action plugin copies I(src) from the control node to the host where the module runs.
    support: full
'''
