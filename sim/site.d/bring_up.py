"""Brings a site up: state folder, certificates, namespaces and links, one
device simulator per device namespace, then waits until every device takes
connections on its command port."""
import glob
import os
import selectors
import socket
import subprocess
import sys
import time

import certs
import link_faults
import netns
import plan as planmod
import state
import tear_down
import trust

MODEL = "SW-100"
IN_FLIGHT = 512


class UpError(Exception):
    pass


def repo_root():
    return os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def resolve_devsim(path):
    if path:
        if not os.access(path, os.X_OK):
            raise UpError(f"--devsim {path} is not an executable")
        return os.path.abspath(path)
    found = glob.glob(os.path.join(repo_root(), "build*", "sim", "devsim", "vorn-devsim"))
    found = [f for f in found if os.access(f, os.X_OK)]
    if not found:
        raise UpError("no vorn-devsim under build*/sim/devsim; build it or give --devsim PATH")
    return max(found, key=os.path.getmtime)


def warn_kernel_limits(p):
    # Neighbour entries of every namespace count against one table.
    need = 2 * len(p.devices) + 64
    try:
        with open("/proc/sys/net/ipv4/neigh/default/gc_thresh3") as f:
            have = int(f.read())
    except (OSError, ValueError):
        return
    if have < need:
        print(f"sim/site: warning: net.ipv4.neigh.default.gc_thresh3 is {have}, "
              f"a site of {len(p.devices)} devices may need {need}", file=sys.stderr)


def make_folders(p):
    for d in p.devices:
        os.makedirs(d.record_dir, exist_ok=True)


def quiet_namespace():
    """No IPv6 in the site: no link-local chatter on the bridges."""
    for knob in ("all", "default"):
        path = f"net/ipv6/conf/{knob}/disable_ipv6"
        if os.path.exists(os.path.join("/proc/sys", path)):
            netns.write_sysctl(path, 1)


def build_network(p):
    netns.ip_batch([f"netns add {ns}" for ns in p.namespaces])
    for ns in p.namespaces:
        with netns.Inside(ns):
            quiet_namespace()
    links = []
    for k, _ in enumerate(p.subnets):
        br, hif = planmod.BRIDGES[k], planmod.HOST_IFS[k]
        links += [f"link add {br} type bridge stp_state 0 forward_delay 0 mcast_snooping 0",
                  f"link set {br} up",
                  f"link add h{k} type veth peer name {hif} netns {p.host_ns}",
                  f"link set h{k} master {br} up"]
    for d in p.devices:
        links += [f"link add d{d.index} type veth peer name eth0 address {d.mac} netns {d.ns}",
                  f"link set d{d.index} master {planmod.BRIDGES[d.net]} up"]
    netns.ip_batch(links, ns=p.bridge_ns)
    host = ["link set lo up"]
    for k, net in enumerate(p.subnets):
        hif = planmod.HOST_IFS[k]
        host += [f"addr add {p.host_ips[k]}/{net.prefixlen} dev {hif}", f"link set {hif} up"]
    netns.ip_batch(host, ns=p.host_ns)


def devsim_argv(devsim, p, d, c, opts):
    argv = [devsim, "--ip", d.ip, "--port", str(p.port), "--disc-port", str(p.disc_port),
            "--cert", d.cert, "--key", c.dev_key,
            "--cert-untrusted", c.untrusted, "--key-untrusted", c.dev_key,
            "--cert-wrongname", c.wrongname, "--key-wrongname", c.dev_key,
            "--mac", d.mac, "--model", MODEL, "--name", d.name, "--location", d.location,
            "--serial", d.serial, "--user", p.user, "--password", p.password,
            "--control", d.ctl, "--record-dir", d.record_dir]
    legacy = getattr(opts, "legacy_devices", {}).get(d.index)
    if legacy:
        version, keep_cert = legacy
        if not keep_cert:
            at = argv.index("--cert")
            argv[at + 1:at + 4] = [d.legacy_cert, "--key", d.legacy_key]
        argv += ["--tls-legacy", version]
    for fault in opts.fault + opts.device_faults.get(d.index, []):
        argv += ["--fault", fault]
    if opts.log_size is not None:
        argv += ["--log-size", str(opts.log_size)]
    return argv


def launch(p, c, devsim, opts):
    procs = {}
    for d in p.devices:
        prefix = p.subnets[d.net].prefixlen
        # By name, not by the namespace entered below: the addresses reach the
        # device whatever namespace this process happens to be in.
        netns.ip_batch(["link set lo up", f"addr add {d.ip}/{prefix} dev eth0",
                        "link set eth0 up"], ns=d.ns)
        with netns.Inside(d.ns):
            with open(d.log, "ab") as log:
                proc = subprocess.Popen(devsim_argv(devsim, p, d, c, opts), cwd=d.dir,
                                        stdin=subprocess.DEVNULL, stdout=log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        state.add_pid(p.dir, proc.pid)
        procs[d.index] = proc
    return procs


def log_tail(path, lines=5):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:]).rstrip()
    except OSError:
        return ""


def check_alive(p, procs):
    for d in p.devices:
        rc = procs[d.index].poll()
        if rc is not None:
            raise UpError(f"{d.name} ({d.ip}) exited with {rc} before it was ready:\n"
                          f"{log_tail(d.log)}")


def probe_round(devices, until):
    """One connect to each device's command port; returns those that took it."""
    ready, sel, open_socks = set(), selectors.DefaultSelector(), []
    try:
        for d in devices:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM | socket.SOCK_NONBLOCK)
            open_socks.append(s)
            s.connect_ex((d.ip, d.port))
            sel.register(s, selectors.EVENT_WRITE, d)
        waiting = len(devices)
        while waiting and time.monotonic() < until:
            for key, _ in sel.select(timeout=max(0.0, until - time.monotonic())):
                sel.unregister(key.fileobj)
                waiting -= 1
                if key.fileobj.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0:
                    ready.add(key.data.index)
    finally:
        for s in open_socks:
            s.close()
        sel.close()
    return ready


def wait_ready(p, procs, timeout):
    pending = list(p.devices)
    deadline = time.monotonic() + timeout
    with netns.Inside(p.host_ns):
        while pending:
            check_alive(p, procs)
            batch = pending[:IN_FLIGHT]
            ready = probe_round(batch, min(deadline, time.monotonic() + 1.0))
            pending = [d for d in pending if d.index not in ready]
            if not pending:
                break
            if time.monotonic() >= deadline:
                names = ", ".join(d.name for d in pending[:10])
                raise UpError(f"{len(pending)} devices not ready after {timeout} s: {names}")
            time.sleep(0.05)


def apply_links(p, opts):
    """Link faults given at `up`, set once every device has answered."""
    if opts.link:
        link_faults.set_faults(p.dir, link_faults.resolve(p.dir, [], True), opts.link)
    for index, faults in opts.link_device:
        link_faults.set_faults(p.dir, link_faults.resolve(p.dir, [index], False), faults)


class PhaseClock:
    def __init__(self):
        self.last = time.monotonic()
        self.phases = []

    def mark(self, phase):
        now = time.monotonic()
        self.phases.append((phase, now - self.last))
        self.last = now

    def text(self):
        return ", ".join(f"{name} {took:.2f} s" for name, took in self.phases)


def up(opts, argv):
    p = planmod.Plan(opts.name, opts.devices, subnet=opts.subnet, subnet2=opts.subnet2,
                     two_bridges=opts.two_bridges, port=opts.port, disc_port=opts.disc_port,
                     silent=opts.silent, user=opts.user, password=opts.password)
    for index in list(opts.device_faults) + [i for i, _ in opts.link_device]:
        if not 1 <= index <= len(p.devices):
            raise UpError(f"--fault-device/--link-device {index}: no such device")
    legacy = getattr(opts, "legacy_devices", {})
    for index in legacy:
        if not 1 <= index <= len(p.devices):
            raise UpError(f"--tls-legacy-device {index}: no such device")
    devsim = resolve_devsim(opts.devsim)
    warn_kernel_limits(p)
    started = time.monotonic()
    tear_down.sweep_orphans()
    with state.Lock(p.name) as lock:
        tear_down.down(p.name)
        try:
            clock = PhaseClock()
            state.record_plan(p, argv, owner=getattr(opts, "owner", None))
            make_folders(p)
            c = certs.mint(p, legacy={i for i, (_, keep) in legacy.items() if not keep})
            trust.build(p.dir, c.ca)
            clock.mark("certificates")
            build_network(p)
            clock.mark("network")
            procs = launch(p, c, devsim, opts)
            clock.mark("launch")
            wait_ready(p, procs, opts.wait)
            clock.mark("ready")
            state.write_devices(p)
            state.write_env(p, c, devsim)
            apply_links(p, opts)
            clock.mark("links")
        except BaseException:
            try:
                tear_down.down(p.name)
                lock.remove()
            except Exception as e:  # keep the first failure in view
                print(f"sim/site: tear-down after failure also failed: {e}", file=sys.stderr)
            raise
    took = time.monotonic() - started
    nets = " + ".join(f"{net} (host {ip})" for net, ip in zip(p.subnets, p.host_ips))
    if opts.timings:
        print("sim/site: " + clock.text(), file=sys.stderr)
    print(f"site {p.name} up: {len(p.devices)} devices, {len(p.silent)} silent, on {nets} "
          f"in {p.host_ns}, ready in {took:.1f} s; state {p.dir}")
