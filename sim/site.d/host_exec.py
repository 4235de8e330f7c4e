"""Runs a command in the site's host namespace, in a private mount namespace
where the system trust store also holds the site's test CA."""
import os
import signal
import sys
import tempfile

import netns
import plan as planmod
import state
import trust

MS_BIND = 0x1000
MS_REC = 0x4000
MS_PRIVATE = 0x40000
MS_MOVE = 0x2000
CGROUP = "/sys/fs/cgroup"


def enter_host(name, with_ca):
    folder = planmod.site_dir(name)
    env = state.read_env(folder)
    host_ns = env.get("SWL_SITE_HOST_NS")
    if not host_ns or host_ns not in netns.existing():
        raise RuntimeError(f"site {name} is not up")
    netns.setns(netns.ns_path(host_ns))
    netns.unshare(netns.CLONE_NEWNS)
    # Nothing done below may reach the machine's own mount table.
    netns.mount(None, "/", None, MS_REC | MS_PRIVATE)
    remount_sysfs()
    # Without this, the copies of every site's namespace mounts held here
    # would keep those namespaces alive past their `down`.
    for target in netns_mounts():
        try:
            netns.umount_detach(target)
        except OSError:
            pass  # already gone with its parent
    # An empty folder in their place, so `ip` finds no stale names there.
    if os.path.isdir(netns.NETNS_DIR):
        netns.mount("tmpfs", netns.NETNS_DIR, "tmpfs", 0, "size=64k,mode=755")
    if with_ca:
        netns.mount(trust.trust_dir(folder), trust.SYSTEM_CERTS, None, MS_BIND)
    os.environ["SWL_SITE_ENV"] = os.path.join(folder, "site.env")
    for key, value in env.items():
        os.environ[key] = value


def remount_sysfs():
    """sysfs shows the interfaces of the namespace that mounts it. The cgroup
    tree under it is carried over, since runtimes such as the JVM read it."""
    keep = None
    if os.path.ismount(CGROUP):
        keep = tempfile.mkdtemp(prefix="swl-site-cgroup-")
        try:
            netns.mount(CGROUP, keep, None, MS_BIND | MS_REC)
        except OSError:
            os.rmdir(keep)
            keep = None
    netns.umount_detach("/sys")
    netns.mount("sysfs", "/sys", "sysfs", 0)
    if keep:
        try:
            netns.mount(keep, CGROUP, None, MS_MOVE)
        except OSError:
            netns.umount_detach(keep)
        os.rmdir(keep)


def netns_mounts():
    """Mount points at or under the namespace folder, deepest first."""
    found = []
    with open("/proc/self/mountinfo") as f:
        for line in f:
            point = line.split()[4].replace("\\040", " ")
            if point == netns.NETNS_DIR or point.startswith(netns.NETNS_DIR + "/"):
                found.append(point)
    return sorted(set(found), key=len, reverse=True)


def run(name, with_ca, argv):
    if not argv:
        raise RuntimeError("exec needs a command after --")
    enter_host(name, with_ca)
    # Python ignores these; the command should see the usual dispositions.
    for sig in (signal.SIGPIPE, signal.SIGXFSZ):
        signal.signal(sig, signal.SIG_DFL)
    sys.stdout.flush()
    sys.stderr.flush()
    try:
        os.execvp(argv[0], argv)
    except OSError as e:
        print(f"sim/site exec: {argv[0]}: {e.strerror}", file=sys.stderr)
        return 127
