#!/usr/bin/python3
"""Warm runs of swlink: started ahead, parked, handed one command each by the
Ansible collection's client (module_utils/swlink.py, WarmRuns), against a
simulated site of two devices (the second one's login hangs).

The site is brought up here; the checks run inside its host namespace (this
script again, with --inner), where the parked runs, the client and the
devices all are.
    warm_test.py SWLINK DEVSIM
Needs root; exits 77 (skipped) without it.
"""
import importlib.util
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.realpath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SITE = os.path.join(ROOT, "sim", "site")
CLIENT = os.path.join(ROOT, "ansible", "ansible_collections", "swlink", "switch", "plugins", "module_utils",
                      "swlink.py")
failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what, flush=True)
    if not ok:
        failures.append(what)


def wait_for(predicate, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ", 1)[1][0] != "Z"
    except OSError:
        return False


def load_client():
    found = importlib.util.spec_from_file_location("warm_client", CLIENT)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def log_sections(log):
    with open(log) as f:
        return f.read().split("\n=== ")


def inner(swlink, env_file):
    site = dict(line.strip().split("=", 1) for line in open(env_file) if "=" in line)
    site = {k: v.strip("'\"") for k, v in site.items()}
    with open(site["SWL_SITE_DEVICES_TSV"]) as f:
        rows = [line.rstrip("\n").split("\t") for line in f][1:]
    (ip1, mac1), (ip2, mac2) = [(r[2], r[4]) for r in rows[:2]]
    password = (site["SWL_SITE_PASSWORD"] + "\n").encode()
    work = os.environ["SWL_TEST_WORK"]
    log = os.environ["SWLINK_LOG"]
    client = load_client()
    warm = client.WarmRuns(swlink, 30)
    check(warm.folder and warm.folder.startswith(os.environ["XDG_RUNTIME_DIR"] + "/swlink-warm/")
          and os.stat(warm.folder).st_mode & 0o777 == 0o700, "the runs' folder is private: %s" % warm.folder)

    def parked(runs, count=1):
        # A new run starts at the lowest priority: on a host busy with other tests it may wait for the CPU.
        runs.top_up(count)
        check(wait_for(lambda: len(runs.idle_runs()) >= count, 90), "a run parks")
        return int(runs.idle_runs()[0].split(".")[0])

    check(warm.run(["--json", "info", ip1], None) is None, "with none parked, the client says so (None)")

    # A command in a warm run: the same file as the usual run, the same exit and lines.
    pid = parked(warm)
    out = warm.run(["--json", "config", "export", ip1, work + "/warm.cfg", "--password-file", "-"], password)
    usual = subprocess.run([swlink, "--json", "config", "export", ip1, work + "/usual.cfg", "--password-file", "-"],
                           input=password, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    with open(work + "/warm.cfg", "rb") as a, open(work + "/usual.cfg", "rb") as b:
        same = a.read() == b.read() and os.path.getsize(work + "/usual.cfg") > 0
    check(out is not None and out[0] == 0 and '"type":"result"' in out[1] and same and not out[2],
          "config export in a warm run: exit 0, its result line, the usual file (%s)" % (out,))
    check(wait_for(lambda: not alive(pid), 10), "the run ends after its one command")
    mine = [s for s in log_sections(log) if "(pid %d)" % pid in s.split("\n", 1)[0]]
    check(len(mine) == 1 and "(warm run)" in mine[0] and "\n--- swlink: exit 0" in mine[0],
          "its log section is its own and ends with its exit")

    # The standard input carries the password: a wrong one is refused, exit 3.
    parked(warm)
    out = warm.run(["--json", "verify", ip1, "--password-file", "-"], b"not-it\n")
    check(out is not None and out[0] == 3 and '"type":"error"' in out[1],
          "a wrong password on standard input: exit 3 and an error line (%s)" % (out,))

    # A search takes its pacing from the launcher: refused, and the run ends unused.
    pid = parked(warm)
    check(warm.run(["--json", "discover"], None) is None, "discover is refused: the client runs it the usual way")
    check(wait_for(lambda: not alive(pid), 10) and not warm.idle_runs(), "a refusing run ends, its socket gone")
    mine = [s for s in log_sections(log) if "(pid %d)" % pid in s.split("\n", 1)[0]]
    check(mine and "--- swlink: warm run ended unused: refused" in mine[0], "and says so in the log")

    # Asked from another working folder (relative paths would mean another file): refused.
    pid = parked(warm)
    other = client.WarmRuns(swlink, 30, cwd="/")
    other.folder = warm.folder
    check(other.run(["--json", "info", ip1], None) is None and wait_for(lambda: not alive(pid), 10),
          "a request from another working folder is refused")

    # A client that goes away mid-command stops it as a kill would: the pin is undone.
    pid = parked(warm)
    pin = "PERMANENT proto 247"
    neigh = lambda: subprocess.run(["ip", "-4", "neigh", "show", "to", ip2], stdout=subprocess.PIPE,
                                   text=True).stdout
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    claimed = os.path.join(warm.folder, "%d.claimed" % pid)
    os.rename(os.path.join(warm.folder, "%d.idle" % pid), claimed)
    s.connect(claimed)
    s.sendall(warm.request(["verify", ip2, "--mac", mac2, "--timeout", "30", "--password-file", "-"], password))
    check(wait_for(lambda: pin in neigh()), "the hanging command pinned %s (%s)" % (ip2, neigh().strip()))
    s.close()
    check(wait_for(lambda: not alive(pid), 10), "its client gone, the run ends")
    check(pin not in neigh(), "and its pin is undone (%s)" % neigh().strip())
    mine = [s for s in log_sections(log) if "(pid %d)" % pid in s.split("\n", 1)[0]]
    check(mine and "stopped by a signal" in mine[0], "its log section says it was stopped")

    # Unclaimed, a run ends after its idle time and leaves nothing.
    brief = client.WarmRuns(swlink, 1)
    pid = parked(brief)
    check(wait_for(lambda: not alive(pid), 10) and not os.listdir(brief.folder), "unclaimed, it ends after 1 s")
    mine = [s for s in log_sections(log) if "(pid %d)" % pid in s.split("\n", 1)[0]]
    check(mine and "--- swlink: warm run ended unused: unclaimed for 1 s" in mine[0], "and says so in the log")

    # The launcher parks only in a folder of the user's own.
    os.symlink(warm.folder, work + "/link")
    p = subprocess.run([swlink], env=dict(os.environ, SWLINK_PARK=work + "/link"), stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True, timeout=30)
    check(p.returncode == 6 and "not a folder of this user's own" in p.stderr, "SWLINK_PARK on a link: exit 6")
    p = subprocess.run([swlink], env=dict(os.environ, SWLINK_PARK=warm.folder, SWLINK_PARK_IDLE="0"),
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=30)
    check(p.returncode == 2 and "1 to 3600" in p.stderr, "SWLINK_PARK_IDLE=0: exit 2")
    return 1 if failures else 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "--inner":
        return inner(argv[2], argv[3])
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    if os.geteuid() != 0:
        print("skip: needs root for the site's namespaces")
        return 77
    swlink, devsim = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    name = "swlcli-warm-%d" % os.getpid()
    work = tempfile.mkdtemp(prefix="swl-warm-")
    os.makedirs(work + "/run", mode=0o700)
    env = dict(os.environ, SWLINK_LOG=work + "/swlink.log", XDG_RUNTIME_DIR=work + "/run",
               XDG_CONFIG_HOME=work + "/config", SWL_TEST_WORK=work)
    try:
        subprocess.run([SITE, "up", "--name", name, "--devices", "2", "--devsim", devsim,
                        "--fault-device", "2:login:delay=20000"], check=True, stdout=subprocess.DEVNULL)
        p = subprocess.run([SITE, "exec", "--name", name, "--", sys.executable, os.path.realpath(__file__), "--inner",
                            swlink, "/run/swl-site/%s/site.env" % name], env=env, cwd=work, timeout=280)
        return p.returncode
    finally:
        # Whatever is still parked (a failed check), or on its way there, ends with the site.
        mark = b"SWLINK_PARK=" + os.path.realpath(work).encode() + b"/"
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if any(v.startswith(mark) for v in f.read().split(b"\0")):
                        os.kill(int(pid), 9)
            except OSError:
                pass
        subprocess.run([SITE, "down", "--name", name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
