"""Faults on the links of a site: delay and jitter, loss each way and a
bandwidth cap through a wire of wirefilter, partitions and resets through
nftables. A fault acts on one device's link or on the host's links (every
exchange with the bridge); it is set while the site runs and goes with it.

A link with a wire fault is rebuilt, in the bridge namespace, as

    dI -- bridge wbI -- tap taI == vde_switch (hub) == wirefilter == tap tbI -- br0

so a clean link stays a plain veth port of the bridge. A changed wire keeps
its processes: the new values go to wirefilter's management socket, so a
delay or a loss can start in the middle of a call without the link going
down. Partitions drop every frame of the port in the bridge's forward hook;
resets answer every TCP segment of the link with a reset, in the inet hooks
of the device's namespace (or the host's, for the host's links)."""
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import time

import netns
import plan as planmod
import state

TOOLS = {"vde_switch": "vde-switch", "wirefilter": "vde-wirefilter", "nft": "nftables"}
# The tap plug that wirefilter opens comes with the plug library.
PLUG_PACKAGES = ("libvdeplug2",)
START_WAIT = 5.0
MGMT_WAIT = 2.0
STOP_WAIT = 2.0
# A 1 Mb/s port holding half a second: what a small switch buffers before
# it drops, so a capped link neither loses a burst nor queues without end.
CAP_BUFFER_S = 0.5
TABLE = "swl_link"
WIRE_KEYS = ("delay", "loss_in", "loss_out", "cap")


class FaultError(Exception):
    pass


def parse(text):
    """FAULTS is a comma-separated list of words:
    delay=MS[+JITTER] (each way), loss=P, loss-in=P (towards the host),
    loss-out=P (from the host), cap=RATE (bits/s, suffix k or M),
    partition, reset; `clear` (or nothing) is a clean link."""
    faults = {}
    for word in filter(None, (w.strip() for w in text.split(","))):
        key, sep, value = word.partition("=")
        if word in ("partition", "reset"):
            faults[word] = True
        elif word == "clear":
            continue
        elif key == "delay" and re.fullmatch(r"[0-9]+(\+[0-9]+)?", value):
            mean, _, jitter = value.partition("+")
            if int(jitter or 0) > int(mean):
                raise FaultError(f"{word}: jitter larger than the delay")
            faults["delay"] = [int(mean), int(jitter or 0)]
        elif key in ("loss", "loss-in", "loss-out") and re.fullmatch(r"[0-9]+(\.[0-9]+)?", value):
            if float(value) > 100:
                raise FaultError(f"{word}: more than 100 %")
            for side in (("in", "out") if key == "loss" else (key[5:],)):
                faults["loss_" + side] = float(value)
        elif key == "cap" and re.fullmatch(r"[0-9]+[kM]?", value):
            scale = {"k": 1000, "M": 1000000}.get(value[-1], 1)
            bits = int(value.rstrip("kM")) * scale
            if bits < 8000:
                raise FaultError(f"{word}: a cap below 8k")
            faults["cap"] = bits
        else:
            raise FaultError(f"bad link fault {word!r} (delay=MS[+J], loss[-in|-out]=P, "
                             "cap=RATE, partition, reset, clear)")
    return faults


def describe(faults):
    words = []
    if "delay" in faults:
        mean, jitter = faults["delay"]
        words.append(f"delay={mean}+{jitter}" if jitter else f"delay={mean}")
    for side in ("in", "out"):
        if faults.get("loss_" + side):
            words.append(f"loss-{side}={faults['loss_' + side]:g}")
    if "cap" in faults:
        words.append(f"cap={faults['cap']}")
    words += [w for w in ("partition", "reset") if faults.get(w)]
    return ",".join(words) or "clear"


# --- targets -----------------------------------------------------------------

class Link:
    """One link of the site: device I's port dI, or the host's port hK."""

    def __init__(self, site_dir, name, key, env, rows):
        self.key = key
        self.bridge_ns = env["SWL_SITE_BRIDGE_NS"]
        self.dir = os.path.join(site_dir, "link", key)
        if key.startswith("h"):
            k = int(key[1:])
            self.port, self.bridge, self.ns = key, planmod.BRIDGES[k], env["SWL_SITE_HOST_NS"]
            self.endpoint_if = planmod.HOST_IFS[k]
            # The hub side is the host's: wirefilter's left-to-right is outward.
            self.lr, self.rl = "out", "in"
        else:
            row = rows.get(key)
            if row is None:
                raise FaultError(f"site {name} has no device {key}")
            self.port, self.bridge, self.ns = f"d{key}", planmod.BRIDGES[int(row["net"])], row["ns"]
            self.endpoint_if = "eth0"
            self.lr, self.rl = "in", "out"
        self.wire_bridge, self.tap_a, self.tap_b = (f"wb{key}", f"ta{key}", f"tb{key}")
        self.hub_sock = os.path.join(self.dir, "hub")
        self.mgmt = os.path.join(self.dir, "wf.mgmt")


def site_links(site_dir):
    env = state.read_env(site_dir)
    if not env:
        raise FaultError(f"no site at {site_dir}")
    rows = {r["index"]: r for r in state.read_devices(site_dir)}
    name = env["SWL_SITE_NAME"]
    host_links = ["h0"] + (["h1"] if env.get("SWL_SITE_HOST_IF2") else [])
    return env, rows, name, host_links


def resolve(site_dir, devices, bridge):
    """Link keys for `--device I|all` and `--bridge`."""
    env, rows, name, host_links = site_links(site_dir)
    keys = list(host_links) if bridge else []
    for d in devices:
        if d == "all":
            keys += sorted(rows, key=int)
        elif str(d) in rows:
            keys.append(str(d))
        else:
            raise FaultError(f"site {name} has no device {d}")
    if not keys:
        raise FaultError("give --device I (or all) or --bridge")
    return [Link(site_dir, name, k, env, rows) for k in dict.fromkeys(keys)]


# --- tools ---------------------------------------------------------------------

def ensure_tools():
    """Installs vde2's switch and wirefilter and nftables when missing, and
    checks that this kernel can make tap devices."""
    missing = [pkg for tool, pkg in TOOLS.items() if shutil.which(tool) is None]
    if missing:
        helper = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
            os.path.abspath(__file__)))), "scripts", "apt-packages.sh")
        pkgs = " ".join(missing + list(PLUG_PACKAGES))
        done = subprocess.run(["bash", "-c", f'source "{helper}" && install_missing {pkgs}'],
                              stdout=subprocess.DEVNULL, timeout=900)
        if done.returncode != 0 or any(shutil.which(t) is None for t in TOOLS):
            raise FaultError(f"could not install {pkgs}")
    if not os.path.exists("/dev/net/tun"):
        raise FaultError("this kernel offers no tap devices (/dev/net/tun is missing)")


def see_site_namespaces(name):
    """Inside `exec` (a test switching faults mid-call) the namespace folder
    is an empty one of its own: the command then works from the mount
    namespace of the site's `run`, or else of pid 1, where the names are."""
    if f"{name}-br" in netns.existing():
        return
    owner = state.owner_of(planmod.site_dir(name))
    for pid in ([owner] if owner else []) + [1]:
        try:
            netns.setns(f"/proc/{pid}/ns/mnt", netns.CLONE_NEWNS)
        except OSError:
            continue
        if f"{name}-br" in netns.existing():
            return
    raise FaultError(f"site {name} is not up")


# --- wires ---------------------------------------------------------------------

def wire_args(link, faults):
    """wirefilter values for `faults`: one management line per knob."""
    lines = []
    if "delay" in faults:
        mean, jitter = faults["delay"]
        lines.append(f"delay {mean}+{jitter}U" if jitter else f"delay {mean}")
    else:
        lines.append("delay 0")
    side = {link.lr: "LR", link.rl: "RL"}
    for way in ("in", "out"):
        lines.append(f"loss {side[way]}{faults.get('loss_' + way, 0):g}")
    cap = faults.get("cap", 0) // 8
    lines.append(f"bandwidth {cap}")
    lines.append(f"chanbufsize {int(cap * CAP_BUFFER_S) if cap else 0}")
    return lines


def wants_wire(faults):
    return any(k in faults for k in WIRE_KEYS)


def _wait_pidfile(path, what):
    deadline = time.monotonic() + START_WAIT
    while time.monotonic() < deadline:
        try:
            with open(path) as f:
                text = f.read().strip()
            if text.isdigit():
                return int(text)
        except FileNotFoundError:
            pass
        time.sleep(0.02)
    raise FaultError(f"{what} did not start within {START_WAIT} s")


def _wait_path(path, what):
    deadline = time.monotonic() + START_WAIT
    while not os.path.exists(path):
        if time.monotonic() >= deadline:
            raise FaultError(f"{what} did not start within {START_WAIT} s")
        time.sleep(0.02)


def mgmt_send(path, lines):
    """Sends management lines to a wirefilter; each must answer `1000 Success`."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(MGMT_WAIT)
        s.connect(path)
        buf = b""
        for line in [None] + lines:
            if line is not None:
                s.sendall(line.encode() + b"\n")
            deadline = time.monotonic() + MGMT_WAIT
            while not buf.rstrip().endswith(b"$"):
                if time.monotonic() >= deadline:
                    raise FaultError(f"wirefilter at {path} did not answer {line!r}")
                data = s.recv(4096)
                if not data:
                    raise FaultError(f"wirefilter at {path} hung up on {line!r}")
                buf += data
            if line is not None and b"1000 Success" not in buf:
                raise FaultError(f"wirefilter refused {line!r}: {buf.decode(errors='replace')}")
            buf = b""


def build_wire(site_dir, link, faults):
    os.makedirs(link.dir, exist_ok=True)
    netns.ip_batch([f"link add {link.wire_bridge} type bridge stp_state 0 forward_delay 0",
                    f"link set {link.wire_bridge} up",
                    f"tuntap add {link.tap_a} mode tap", f"tuntap add {link.tap_b} mode tap",
                    f"link set {link.tap_a} master {link.wire_bridge} up",
                    f"link set {link.tap_b} master {link.bridge} up"], ns=link.bridge_ns)
    with netns.Inside(link.bridge_ns):
        hub_pid = os.path.join(link.dir, "hub.pid")
        subprocess.run(["vde_switch", "--hub", "--tap", link.tap_a, "--sock", link.hub_sock,
                        "--daemon", "--pidfile", hub_pid], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=START_WAIT)
        state.add_pid(site_dir, _wait_pidfile(hub_pid, "vde_switch"))
        _wait_path(os.path.join(link.hub_sock, "ctl"), "vde_switch")
        wf_pid = os.path.join(link.dir, "wf.pid")
        subprocess.run(["wirefilter", "--vde-plug", f"{link.hub_sock}:tap://{link.tap_b}",
                        "--mgmt", link.mgmt, "--mgmtmode", "600", "--daemon", "--pidfile", wf_pid],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       timeout=START_WAIT)
        state.add_pid(site_dir, _wait_pidfile(wf_pid, "wirefilter"))
        _wait_path(link.mgmt, "wirefilter")
    mgmt_send(link.mgmt, wire_args(link, faults))
    # The device's port moves last, onto a wire that already carries frames.
    netns.ip_batch([f"link set {link.port} master {link.wire_bridge}"], ns=link.bridge_ns)


def _stop_pidfile(path):
    try:
        with open(path) as f:
            pid = int(f.read().strip())
        fd = os.pidfd_open(pid)
    except (OSError, ValueError):
        return
    try:
        signal.pidfd_send_signal(fd, signal.SIGTERM)
        poller = select.poll()
        poller.register(fd, select.POLLIN)
        poller.poll(int(STOP_WAIT * 1000))
    except ProcessLookupError:
        pass
    finally:
        os.close(fd)


def remove_wire(link):
    netns.ip_batch([f"link set {link.port} master {link.bridge}"], ns=link.bridge_ns, force=True)
    for pidfile in ("wf.pid", "hub.pid"):
        _stop_pidfile(os.path.join(link.dir, pidfile))
    netns.ip_batch([f"link del {link.tap_a}", f"link del {link.tap_b}",
                    f"link del {link.wire_bridge}"], ns=link.bridge_ns, force=True)
    shutil.rmtree(link.dir, ignore_errors=True)


# --- nftables ------------------------------------------------------------------

def nft(ns, script):
    done = subprocess.run(["ip", "netns", "exec", ns, "nft", "-f", "-"], input=script,
                          text=True, capture_output=True, timeout=30)
    if done.returncode != 0:
        raise FaultError(f"nft in {ns} failed: {done.stderr.strip()}")


def apply_partitions(bridge_ns, links, table):
    """One bridge table for the site: every partitioned port drops each frame
    that enters or leaves it, wherever the port sits (bridge or wire)."""
    rules = []
    for link in links:
        if table.get(link.key, {}).get("partition"):
            rules += [f'    iifname "{link.port}" drop', f'    oifname "{link.port}" drop']
    body = "\n".join(rules)
    nft(bridge_ns, f"table bridge {TABLE} {{}}\ndelete table bridge {TABLE}\n"
                   f"table bridge {TABLE} {{\n  chain link_fwd {{\n"
                   f"    type filter hook forward priority -200; policy accept;\n{body}\n  }}\n}}\n")


def apply_reset(link, on):
    ifn = link.endpoint_if
    script = f"table inet {TABLE} {{}}\ndelete table inet {TABLE}\n"
    if on:
        # The resets this table sends pass its own output hook: let them by.
        script += (f"table inet {TABLE} {{\n"
                   f"  chain link_in {{\n    type filter hook input priority -200; policy accept;\n"
                   f'    iifname "{ifn}" meta l4proto tcp reject with tcp reset\n  }}\n'
                   f"  chain link_out {{\n    type filter hook output priority -200; policy accept;\n"
                   f'    oifname "{ifn}" tcp flags rst accept\n'
                   f'    oifname "{ifn}" meta l4proto tcp reject with tcp reset\n  }}\n}}\n')
    nft(link.ns, script)


# --- state ---------------------------------------------------------------------

def _table_path(site_dir):
    return os.path.join(site_dir, "links.json")


def read_table(site_dir):
    try:
        with open(_table_path(site_dir)) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def write_table(site_dir, table):
    tmp = _table_path(site_dir) + ".tmp"
    with open(tmp, "w") as f:
        json.dump(table, f)
    os.replace(tmp, _table_path(site_dir))


def set_faults(site_dir, links, faults):
    """Gives each link exactly `faults` (an empty dict makes it clean)."""
    if faults:
        ensure_tools()
    table = read_table(site_dir)
    partitioned = {k for k, v in table.items() if v.get("partition")}
    for link in links:
        had = table.get(link.key, {})
        if wants_wire(faults) and wants_wire(had):
            mgmt_send(link.mgmt, wire_args(link, faults))
        elif wants_wire(faults):
            try:
                build_wire(site_dir, link, faults)
            except BaseException:
                remove_wire(link)
                raise
        elif wants_wire(had):
            remove_wire(link)
        if bool(faults.get("reset")) != bool(had.get("reset")):
            apply_reset(link, faults.get("reset"))
        if faults:
            table[link.key] = faults
        else:
            table.pop(link.key, None)
        write_table(site_dir, table)
    if partitioned == {k for k, v in table.items() if v.get("partition")}:
        return
    env, rows, name, _ = site_links(site_dir)
    apply_partitions(links[0].bridge_ns, [Link(site_dir, name, k, env, rows) for k in table], table)


def show(site_dir):
    table = read_table(site_dir)
    return "".join(f"{'host ' + k if k.startswith('h') else 'device ' + k}\t{describe(v)}\n"
                   for k, v in sorted(table.items(), key=lambda kv: (kv[0][0] != "h", kv[0])))
