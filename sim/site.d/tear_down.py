"""Removes a site: its processes, namespaces and state folder. Works from
whatever is left, so it also undoes a crashed or half-made `up`."""
import os
import re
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


def _alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def stop_processes(name, namespaces):
    """TERM, then KILL, every process of the site, each by its pid: those in
    the site's namespaces and those `up` recorded. Returns how many."""
    spare = _ancestors()
    targets = set(netns.pids_in(namespaces)) | set(state.recorded_pids(planmod.site_dir(name)))
    targets -= spare
    count = len(targets)
    for sig, wait in ((signal.SIGTERM, TERM_WAIT), (signal.SIGKILL, KILL_WAIT)):
        for pid in targets:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            targets = {p for p in targets if _alive(p)}
            if not targets:
                break
            time.sleep(0.05)
        if not targets:
            break
    if targets:
        raise RuntimeError(f"processes would not stop: {sorted(targets)}")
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
