"""Network namespaces: batched `ip` calls, entering a namespace, finding its
processes. Nothing here creates an interface in the caller's own namespace."""
import ctypes
import os
import subprocess

CLONE_NEWNS = 0x00020000
CLONE_NEWNET = 0x40000000
NETNS_DIR = "/run/netns"
IP_TIMEOUT = 60

_libc = ctypes.CDLL(None, use_errno=True)


def _check(rc, what):
    if rc != 0:
        err = ctypes.get_errno()
        raise OSError(err, f"{what}: {os.strerror(err)}")


def ns_path(ns):
    return os.path.join(NETNS_DIR, ns)


def existing():
    try:
        return set(os.listdir(NETNS_DIR))
    except FileNotFoundError:
        return set()


def ip_batch(lines, ns=None, force=False):
    """Runs `ip -b -` (in `ns` when given); raises with ip's message on failure."""
    if not lines:
        return
    cmd = ["ip"] + (["-n", ns] if ns else []) + (["-force"] if force else []) + ["-b", "-"]
    done = subprocess.run(cmd, input="\n".join(lines) + "\n", text=True,
                          capture_output=True, timeout=IP_TIMEOUT)
    if done.returncode != 0 and not force:
        raise RuntimeError(f"{' '.join(cmd)} failed: {done.stderr.strip()}")


def setns(path, kind=CLONE_NEWNET):
    fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    try:
        _check(_libc.setns(fd, kind), f"setns {path}")
    finally:
        os.close(fd)


def unshare(flags):
    _check(_libc.unshare(flags), "unshare")


def mount(source, target, fstype, flags, data=None):
    enc = lambda s: s.encode() if s is not None else None
    _check(_libc.mount(enc(source), enc(target), enc(fstype), ctypes.c_ulong(flags), enc(data)),
           f"mount {target}")


def umount_detach(target):
    MNT_DETACH = 2
    _check(_libc.umount2(target.encode(), MNT_DETACH), f"umount {target}")


class Inside:
    """Runs a block, and the children it starts, inside one network namespace;
    the caller's namespace is restored on leaving, also on failure."""

    def __init__(self, ns):
        self.ns = ns

    def __enter__(self):
        self.home = os.open("/proc/self/ns/net", os.O_RDONLY | os.O_CLOEXEC)
        try:
            setns(ns_path(self.ns))
        except BaseException:
            os.close(self.home)
            raise
        return self

    def __exit__(self, *exc):
        try:
            _check(_libc.setns(self.home, CLONE_NEWNET), "setns back")
        finally:
            os.close(self.home)
        return False


def write_sysctl(rel, value):
    with open(os.path.join("/proc/sys", rel), "w") as f:
        f.write(str(value))


def ns_inode(ns):
    try:
        return os.stat(ns_path(ns)).st_ino
    except OSError:
        return None


def net_inode_of(pid):
    try:
        link = os.readlink(f"/proc/{pid}/ns/net")
    except OSError:
        return None
    return int(link[5:-1]) if link.startswith("net:[") else None


def pids_in(namespaces):
    """Pids of every process whose network namespace is one of `namespaces`."""
    inodes = {ino for ino in (ns_inode(ns) for ns in namespaces) if ino}
    found = []
    if not inodes:
        return found
    for entry in os.listdir("/proc"):
        if entry.isdigit() and net_inode_of(entry) in inodes:
            found.append(int(entry))
    return found
