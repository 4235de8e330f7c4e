"""The state folder of a site: lock, plan record, site.env, devices.tsv and
the pids of the processes the site started."""
import errno
import fcntl
import json
import os
import time

import plan as planmod

LOCK_WAIT = 120


class Lock:
    """One `up`/`down` of a name at a time; other names run side by side."""

    def __init__(self, name, wait=LOCK_WAIT):
        os.makedirs(planmod.STATE_ROOT, exist_ok=True)
        self.path = os.path.join(planmod.STATE_ROOT, f".lock-{name}")
        self.wait = wait

    def __enter__(self):
        self.fd = os.open(self.path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
        deadline = time.monotonic() + self.wait
        while True:
            try:
                fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                if self._still_ours():
                    return self
                # A `down` removed the file while we waited: lock the new one.
                os.close(self.fd)
                self.fd = os.open(self.path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
            except OSError as e:
                if e.errno not in (errno.EAGAIN, errno.EACCES) or time.monotonic() > deadline:
                    os.close(self.fd)
                    raise RuntimeError(f"site is busy: could not lock {self.path}") from e
                time.sleep(0.1)

    def _still_ours(self):
        try:
            return os.stat(self.path).st_ino == os.fstat(self.fd).st_ino
        except FileNotFoundError:
            return False

    def remove(self):
        """Drops the lock file while it is held; waiters then take a new one."""
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            pass

    def __exit__(self, *exc):
        os.close(self.fd)
        return False


def record_plan(p, argv, owner=None):
    """Written before anything is created, so a crashed `up` can be undone.
    `owner` is the pid of a `run` whose site lives only as long as it does."""
    os.makedirs(p.dir, mode=0o755, exist_ok=True)
    record = {"name": p.name, "namespaces": p.namespaces, "argv": argv}
    if owner:
        record["owner"] = [owner, start_time(owner)]
    with open(os.path.join(p.dir, "plan.json"), "w") as f:
        json.dump(record, f)


def _owner(site_dir):
    """The [pid, start time] of the `run` that made the site, else None."""
    try:
        with open(os.path.join(site_dir, "plan.json")) as f:
            return json.load(f).get("owner")
    except (OSError, ValueError):
        return None


def owner_gone(site_dir):
    """True for a site made by a `run` that no longer runs."""
    owner = _owner(site_dir)
    return bool(owner) and start_time(int(owner[0])) != owner[1]


def owner_of(site_dir):
    """The pid of the `run` that owns the site while it runs, else None."""
    owner = _owner(site_dir)
    if not owner or start_time(int(owner[0])) != owner[1]:
        return None
    return int(owner[0])


def recorded_namespaces(site_dir):
    try:
        with open(os.path.join(site_dir, "plan.json")) as f:
            return list(json.load(f).get("namespaces", []))
    except (OSError, ValueError):
        return []


def add_pid(site_dir, pid):
    with open(os.path.join(site_dir, "pids"), "a") as f:
        f.write(f"{pid} {start_time(pid)}\n")


def recorded_starts(site_dir):
    """pid -> start time of the processes written by `up` that still run."""
    alive = {}
    try:
        with open(os.path.join(site_dir, "pids")) as f:
            rows = [line.split() for line in f]
    except OSError:
        return alive
    for row in rows:
        if len(row) == 2 and row[0].isdigit() and start_time(int(row[0])) == row[1]:
            alive[int(row[0])] = row[1]
    return alive


def start_time(pid):
    """The process's start time, which tells it from a later one with the same
    pid; "-" once it has ended (a zombie counts as ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return "-" if fields[0] == "Z" else fields[19]
    except (OSError, IndexError):
        return "-"


def write_env(p, c, devsim):
    two = len(p.subnets) > 1
    values = {
        "SWL_SITE_NAME": p.name,
        "SWL_SITE_DIR": p.dir,
        "SWL_SITE_HOST_NS": p.host_ns,
        "SWL_SITE_BRIDGE_NS": p.bridge_ns,
        "SWL_SITE_HOST_IF": planmod.HOST_IFS[0],
        "SWL_SITE_HOST_IP": p.host_ips[0],
        "SWL_SITE_SUBNET": str(p.subnets[0]),
        "SWL_SITE_PREFIX": p.subnets[0].prefixlen,
        "SWL_SITE_HOST_IF2": planmod.HOST_IFS[1] if two else "",
        "SWL_SITE_HOST_IP2": p.host_ips[1] if two else "",
        "SWL_SITE_SUBNET2": str(p.subnets[1]) if two else "",
        "SWL_SITE_PORT": p.port,
        "SWL_SITE_DISC_PORT": p.disc_port,
        "SWL_SITE_CA": c.ca,
        "SWL_SITE_UNTRUSTED_CA": c.other_ca,
        "SWL_SITE_WRONGNAME_IP": p.wrongname_ip,
        "SWL_SITE_USER": p.user,
        "SWL_SITE_PASSWORD": p.password,
        "SWL_SITE_DEVICES": len(p.devices),
        "SWL_SITE_DEVICES_TSV": os.path.join(p.dir, "devices.tsv"),
        "SWL_SITE_SILENT": ",".join(p.silent),
        "SWL_SITE_DEVSIM": devsim,
    }
    _write_atomic(os.path.join(p.dir, "site.env"),
                  "".join(f"{k}={v}\n" for k, v in values.items()))


TSV_COLUMNS = ["index", "ns", "ip", "mac12", "mac", "port", "control", "record_dir",
               "net", "host_ip", "name", "serial", "log"]


def write_devices(p):
    rows = ["#" + "\t".join(TSV_COLUMNS)]
    for d in p.devices:
        rows.append("\t".join(str(v) for v in (
            d.index, d.ns, d.ip, d.mac12, d.mac, d.port, d.ctl, d.record_dir,
            d.net, d.host_ip, d.name, d.serial, d.log)))
    _write_atomic(os.path.join(p.dir, "devices.tsv"), "\n".join(rows) + "\n")


def read_env(site_dir):
    values = {}
    try:
        with open(os.path.join(site_dir, "site.env")) as f:
            for line in f:
                key, sep, value = line.rstrip("\n").partition("=")
                if sep:
                    values[key] = value
    except OSError:
        pass
    return values


def read_devices(site_dir):
    rows = []
    with open(os.path.join(site_dir, "devices.tsv")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            rows.append(dict(zip(TSV_COLUMNS, line.rstrip("\n").split("\t"))))
    return rows


def _write_atomic(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)
