"""Removes a site: its processes, namespaces and state folder. Works from
whatever is left, so it also undoes a crashed or half-made `up`."""
import os
import re
import select
import shutil
import signal
import sys
import time

import netns
import plan as planmod
import state

TERM_WAIT = 3.0
KILL_WAIT = 2.0


def site_namespaces(name):
    """The site's namespaces that exist now: recorded ones and any that match
    the site's naming (an `up` may have died before recording them all)."""
    pattern = re.compile(rf"^{re.escape(name)}-(br|host|d[0-9]+)$")
    present = netns.existing()
    recorded = set(state.recorded_namespaces(planmod.site_dir(name)))
    return sorted(ns for ns in present if ns in recorded or pattern.match(ns))


def _ancestors():
    pids, pid = set(), os.getpid()
    for _ in range(64):
        pids.add(pid)
        try:
            with open(f"/proc/{pid}/stat") as f:
                pid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            break
        if pid <= 1:
            break
    return pids


def _open_ours(pids, namespaces, recorded):
    """pidfds of the given pids that, once opened, still name a process of the
    site: a pidfd keeps naming its process, so a signal sent through it cannot
    reach a later process that reuses the pid."""
    inodes = {ino for ino in (netns.ns_inode(ns) for ns in namespaces) if ino}
    fds = {}
    for pid in pids:
        try:
            fd = os.pidfd_open(pid)
        except OSError:
            continue
        if netns.net_inode_of(pid) in inodes or recorded.get(pid) == state.start_time(pid):
            fds[pid] = fd
        else:
            os.close(fd)
    return fds


def _exited(fd):
    """A pidfd turns readable when its process has ended (zombies included)."""
    poller = select.poll()
    poller.register(fd, select.POLLIN)
    return bool(poller.poll(0))


def stop_processes(name, namespaces):
    """TERM, then KILL, every process of the site: those in the site's
    namespaces and those `up` recorded. Returns how many there were."""
    recorded = state.recorded_starts(planmod.site_dir(name))
    pids = (set(netns.pids_in(namespaces)) | set(recorded)) - _ancestors()
    fds = _open_ours(pids, namespaces, recorded)
    count = len(fds)
    try:
        for sig, wait in ((signal.SIGTERM, TERM_WAIT), (signal.SIGKILL, KILL_WAIT)):
            for fd in fds.values():
                try:
                    signal.pidfd_send_signal(fd, sig)
                except ProcessLookupError:
                    pass
            deadline = time.monotonic() + wait
            while time.monotonic() < deadline and not all(map(_exited, fds.values())):
                time.sleep(0.05)
            if all(map(_exited, fds.values())):
                break
        left = sorted(pid for pid, fd in fds.items() if not _exited(fd))
    finally:
        for fd in fds.values():
            os.close(fd)
    if left:
        raise RuntimeError(f"processes would not stop: {left}")
    return count


def down(name):
    """Returns True when something was removed."""
    planmod.check_name(name)
    folder = planmod.site_dir(name)
    namespaces = site_namespaces(name)
    had_state = os.path.isdir(folder)
    stop_processes(name, namespaces)
    netns.ip_batch([f"netns del {ns}" for ns in namespaces], force=True)
    left = [ns for ns in namespaces if ns in netns.existing()]
    if left:
        raise RuntimeError(f"namespaces would not go: {left}")
    shutil.rmtree(folder, ignore_errors=True)
    return bool(namespaces) or had_state


def all_sites():
    try:
        names = [e for e in os.listdir(planmod.STATE_ROOT)
                 if not e.startswith(".") and os.path.isdir(os.path.join(planmod.STATE_ROOT, e))]
    except FileNotFoundError:
        names = []
    return sorted(n for n in names if planmod.NAME_RE.match(n))


def sweep_orphans():
    """Removes sites whose `run` died without tearing them down (killed by a
    test timeout, say). Sites made by `up` stay until their `down`."""
    for name in all_sites():
        if not state.owner_gone(planmod.site_dir(name)):
            continue
        try:
            with state.Lock(name, wait=0) as lock:
                if state.owner_gone(planmod.site_dir(name)):
                    down(name)
                    lock.remove()
                    print(f"sim/site: removed site {name}, whose run had ended", file=sys.stderr)
        except RuntimeError:
            pass  # busy: someone else is handling it
