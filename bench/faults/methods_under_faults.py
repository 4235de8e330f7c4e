#!/usr/bin/env python3
"""Every networked native method, through the swlink tool (a real JVM), on a
clean link and under link faults, in a simulated site made for this run and
removed on any exit. Needs root.

  methods_under_faults.py [--swlink build/swlink] [--devsim PATH] [--timeout 30]
                          [--only METHOD,...] [--conditions NAME,...]

Each condition has a device of its own, whose link alone carries the fault:
  clean       no wirefilter in the path
  delay       delay=100+25 (a 200 +- 50 ms round trip)
  loss        loss=5 each way
  cap         cap=1M
  partition   a partition from 0.5 s into the tool's run until 10.5 s, then
              healed (the call's timeout is longer); the device answers each
              request 1.5 s late, so the partition starts inside an exchange
One Markdown row per method and condition: the tool's status and exit, the
time the tool took (a JVM start included: compare with the clean row), the
round trip measured just before, and what was left: ARP pins of the device,
files beside the target, the target when the call failed, and whether the
device's configuration or firmware changed."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SITE = os.path.join(ROOT, "sim", "site")
CONDITIONS = {"clean": "clear", "delay": "delay=100+25", "loss": "loss=5", "cap": "cap=1M",
              "partition": None}
PARTITION_AT, PARTITION_FOR = 0.5, 10.0
# Under the partition every reply of the device comes this late, so that the
# partition begins in the middle of the call's first exchange.
PARTITION_REPLY_DELAY = "all:delay=1500"


def sh(*argv, **kw):
    return subprocess.run(list(argv), capture_output=True, text=True, **kw)


def site(*words):
    done = sh(SITE, *words)
    if done.returncode != 0:
        raise RuntimeError(f"sim/site {' '.join(words)}: {done.stderr.strip()}")
    return done.stdout


def in_host(name, argv, env=None, timeout=None):
    cmd = [SITE, "exec", "--name", name, "--", "env"] + [f"{k}={v}" for k, v in (env or {}).items()]
    return sh(*(cmd + argv), timeout=timeout)


def round_trip(name, ip):
    out = in_host(name, ["ping", "-c", "3", "-i", "0.2", "-W", "2", "-q", ip]).stdout
    m = re.search(r"= [0-9.]+/([0-9.]+)/", out)
    return f"{float(m.group(1)):.1f} ms" if m else "lost"


def device_state(name, index):
    out = sh(SITE, "ctl", "--name", name, "--device", str(index), "--", "state").stdout
    keep = re.search(r'"config":(\{[^}]*\}|null).*"firmware":(\{[^}]*\}|null)', out)
    return keep.groups() if keep else ("?", "?")


def pins(name, ip):
    out = in_host(name, ["ip", "-4", "neigh", "show", ip, "nud", "permanent"]).stdout
    return len([l for l in out.splitlines() if "lladdr" in l])


def methods(dev, work, timeout):
    """(method, tool argv, output target or None) for one device."""
    ip, mac = dev["ip"], dev["mac"]
    one = ["--mac", mac, "--timeout", str(timeout)]
    out = os.path.join(work, "out")
    return [
        ("dll_search_device", ["discover"], None),
        ("dll_unicast_search_by_list", ["sweep", "--list", ip, "-t", "1000"], None),
        ("dll_device_get_info", ["info", ip], None),
        ("dll_verify_password", ["verify", ip] + one, None),
        ("dll_change_password", ["passwd", ip] + one, None),
        ("dll_add_account", ["account", "add", ip, "probe", "--account-password-file",
                             os.path.join(work, "pw")] + one, None),
        ("dll_modify_account", ["account", "modify", ip, "probe", "--account-password-file",
                                os.path.join(work, "pw")] + one, None),
        ("dll_remove_account", ["account", "remove", ip, "probe"] + one, None),
        ("dll_modify_network", ["network", ip, "--ip", ip] + one, None),
        ("dll_register_session", ["register", ip, "7"] + one, None),
        ("dll_config_export", ["config", "export", ip, out + ".cfg"] + one, out + ".cfg"),
        ("dll_config_import", ["config", "import", ip, os.path.join(work, "import.cfg")] + one,
         None),
        ("dll_partial_config_import", ["config", "partial", ip, os.path.join(work, "partial.cfg")]
         + one, None),
        ("dll_firmware_upgrade", ["firmware", ip, os.path.join(work, "image.bin"), "--force"]
         + one, None),
        ("dll_get_debug_logs", ["logs", ip, out + ".log"] + one, out + ".log"),
    ]


def prepare(work):
    with open(os.path.join(work, "pw"), "w") as f:
        f.write("probe\n")
    with open(os.path.join(work, "import.cfg"), "w") as f:
        f.write("".join(f"key{i}=value\n" for i in range(20000)))  # about 250 kB
    with open(os.path.join(work, "partial.cfg"), "w") as f:
        f.write("hostname=probe\n")
    with open(os.path.join(work, "image.bin"), "wb") as f:
        f.write(b"i" * 1000000)
    os.chmod(work, 0o755)


def run_one(name, index, link, swlink, argv, target, work, timeout):
    env = {"SWLINK_PASSWORD": "admin", "SWLINK_NEW_PASSWORD": "admin",
           "SWLINK_LOG": os.path.join(work, "log", "swlink.log")}
    before_files = set(os.listdir(work))
    before_state = device_state(name, index)
    healer = None
    if link is None:  # a partition from 1 s in, healed 10 s later
        def partition():
            time.sleep(PARTITION_AT)
            site("link", "--name", name, "--device", str(index), "partition")
            time.sleep(PARTITION_FOR)
            site("link", "--name", name, "--device", str(index), "clear")
        healer = threading.Thread(target=partition)
    start = time.monotonic()
    if healer:
        healer.start()
    done = in_host(name, [swlink, "--json"] + argv, env=env, timeout=4 * timeout + 60)
    took = time.monotonic() - start
    if healer:
        healer.join()
    status = re.findall(r'"type":"result".*?"status":(-?[0-9]+)', done.stdout)
    found = len(re.findall(r'"type":"device"', done.stdout))
    left = []
    n = pins(name, CURRENT["ip"])
    if n:
        left.append(f"{n} pin")
    extra = sorted(set(os.listdir(work)) - before_files - {"out.cfg", "out.log", "log"})
    if extra:
        left.append("files " + ",".join(extra))
    if target and os.path.exists(target) and done.returncode != 0:
        left.append("target after failure")
    # A device that took a configuration or an image is only a fault when
    # the call said it failed.
    after_state = device_state(name, index)
    failed = done.returncode != 0
    for changed, what in ((after_state[0] != before_state[0], "config"),
                          (after_state[1] != before_state[1], "firmware")):
        if changed:
            left.append(f"{what} changed after a failure" if failed else f"{what} taken")
    for t in (target,):
        if t and os.path.exists(t):
            os.remove(t)
    return {"status": status[-1] if status else "-", "exit": done.returncode, "took": took,
            "left": "; ".join(left) or "nothing", "found": found}


CURRENT = {}


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--swlink", default=os.path.join(ROOT, "build", "swlink"))
    ap.add_argument("--devsim")
    ap.add_argument("--timeout", type=int, default=30)
    ap.add_argument("--only", default="")
    ap.add_argument("--conditions", default=",".join(CONDITIONS))
    opts = ap.parse_args()
    if os.geteuid() != 0:
        print("needs root", file=sys.stderr)
        return 2
    conditions = [c for c in opts.conditions.split(",") if c]
    name = f"swlb-mf-{os.getpid()}"
    work = tempfile.mkdtemp(prefix="swlb-mf-")
    up = ["up", "--name", name, "--devices", str(len(CONDITIONS))]
    if opts.devsim:
        up += ["--devsim", opts.devsim]
    try:
        site(*up)
        prepare(work)
        os.makedirs(os.path.join(work, "log"), mode=0o700)
        rows = [line.split("\t") for line in open(f"/run/swl-site/{name}/devices.tsv")
                if not line.startswith("#")]
        devices = {int(r[0]): {"ip": r[2], "mac": r[4]} for r in rows}
        print("| Method | Condition | Status | Exit | Time | Round trip | Left behind |")
        print("|---|---|---|---|---|---|---|")
        for k, cond in enumerate(conditions, start=1):
            index = list(CONDITIONS).index(cond) + 1
            dev = devices[index]
            link = CONDITIONS[cond]
            if link:
                site("link", "--name", name, "--device", str(index), link)
            else:
                site("ctl", "--name", name, "--device", str(index), "--", "fault", "add",
                     PARTITION_REPLY_DELAY)
            for method, argv, target in methods(dev, work, opts.timeout):
                if opts.only and method not in opts.only.split(","):
                    continue
                CURRENT["ip"] = dev["ip"]
                rtt = round_trip(name, dev["ip"])
                r = run_one(name, index, link, opts.swlink, argv, target, work, opts.timeout)
                status = r["status"]
                if method == "dll_search_device":
                    status += f" ({r['found']} of {len(devices)})"
                print(f"| `{method}` | {cond} | {status} | {r['exit']} | {r['took']:.1f} s | "
                      f"{rtt} | {r['left']} |", flush=True)
    finally:
        sh(SITE, "down", "--name", name)
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
