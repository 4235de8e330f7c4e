#!/usr/bin/python3
"""The swlink.switch collection against two simulated sites.

Each site's host namespace runs a real sshd (Debian's openssh-server) with a
configuration, host key and client key made here, listening on that
namespace's loopback only; the control node (ansible-playbook, in this
process's namespace) reaches it over SSH through a ProxyCommand that enters
the namespace. The plays run there on the site host, as delegate_to makes
them. Checks: the inventory plugin finds every device of both sites; a second
run of the same play changes nothing; check mode changes no device; diff
shows the fields that would change; accounts act; a device that refuses its
firmware fails its host alone; serial: 5 rolls out in batches; no secret
appears in any output or log. A third site host, outside the inventory
plugin's sites, has one device that speaks TLS 1.0 alone: the trust module's
legacy pin, an empty configuration (allow_empty) and the removal of the
account that logs in (remove_login_account), each refused without its
option.

Usage: integration_test.py SWLINK DEVSIM   (root; exit 77 to skip)
"""
import hashlib
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.realpath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SITE = os.path.join(ROOT, "sim", "site")
COLLECTIONS = os.path.join(ROOT, "ansible")
SSHD = "/usr/sbin/sshd"
DEVICES = 3  # per site: six hosts, so serial: 5 makes two batches
# Debian's own tools: ansible-core runs on /usr/bin/python3.
PATH = "/usr/sbin:/usr/bin:/sbin:/bin"

failures = []
passes = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what, flush=True)
    (passes if ok else failures).append(what)


def run(argv, **kw):
    kw.setdefault("check", True)
    return subprocess.run(argv, **kw)


class Site:
    def __init__(self, letter, pid, work, prefix, faults=(), devices=None, legacy=()):
        self.letter = letter
        self.devices = devices  # None: DEVICES, read when the site comes up
        self.legacy = legacy  # --tls-legacy-device I:VERSION
        self.name = "swl%s%d" % (letter, pid)
        self.ns = self.name + "-host"
        self.prefix = prefix  # 10.231: the site's /16
        self.faults = faults
        self.dir = os.path.join(work, "site-" + letter)
        self.sshd = None
        self.up = False

    @property
    def host(self):
        return "sitehost-" + self.letter

    def bring_up(self, devsim):
        args = [SITE, "up", "--name", self.name, "--devices", str(self.devices or DEVICES), "--devsim", devsim,
                "--subnet", self.prefix + ".0.0/16", "--password", os.environ["SWL_TEST_PASSWORD"]]
        for fault in self.faults:
            args += ["--fault-device", fault]
        for legacy in self.legacy:
            args += ["--tls-legacy-device", legacy]
        self.up = True
        run(args, stdout=subprocess.DEVNULL)

    def ctl_state(self, index):
        out = run([SITE, "ctl", "--name", self.name, "--device", str(index), "--", "state"],
                  stdout=subprocess.PIPE, text=True).stdout
        state = json.loads(out.splitlines()[0])
        for volatile in ("sessions", "logged_in"):
            state.pop(volatile, None)
        return state

    def start_sshd(self, work):
        os.makedirs(os.path.join(self.dir, "config"), mode=0o700)
        os.makedirs(os.path.join(self.dir, "run"), mode=0o700)
        config = os.path.join(self.dir, "sshd_config")
        with open(config, "w") as f:
            f.write("\n".join([
                "ListenAddress 127.0.0.1:22",
                "HostKey %s/host_key" % work,
                "AuthorizedKeysFile %s/authorized_keys" % work,
                "PidFile none",
                "StrictModes no",
                "PasswordAuthentication no",
                "KbdInteractiveAuthentication no",
                "PermitRootLogin prohibit-password",
                "AllowUsers root",
                "UsePAM no",
                "PrintMotd no",
                "MaxStartups 40:30:80",
                "MaxSessions 40",
                "Subsystem sftp internal-sftp",
                # swlink's log, pins file and warm runs in the test's folder, not the user's.
                "SetEnv SWLINK_LOG=%s/swlink.log XDG_CONFIG_HOME=%s/config XDG_RUNTIME_DIR=%s/run"
                % (self.dir, self.dir, self.dir),
                "",
            ]))
        log = open(os.path.join(self.dir, "sshd.log"), "w")
        # The site host is a host of its own: root's shell start-up file there is empty, not this machine's (whose
        # bash sources ~/.bashrc for every SSH command; a heavy one, such as a Python version manager's, costs
        # each task tens of processes). The bind mount is made in the site host's own mount namespace.
        empty = os.path.join(self.dir, "bashrc")
        write(empty, "")
        bashrc = os.path.join(os.path.expanduser("~root"), ".bashrc")
        start = 'exec "$@"'
        if os.path.isfile(bashrc):
            start = 'mount --bind "$0" %s && %s' % (shlex.quote(bashrc), start)
        self.sshd = subprocess.Popen([SITE, "exec", "--name", self.name, "--", "sh", "-c", start, empty,
                                      SSHD, "-D", "-e", "-f", config], stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if self.sshd.poll() is not None:
                raise RuntimeError("sshd of %s ended: see %s/sshd.log" % (self.name, self.dir))
            probe = subprocess.run(["ip", "netns", "exec", self.ns, "nc", "-z", "-w", "1", "127.0.0.1", "22"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if probe.returncode == 0:
                return
            time.sleep(0.1)
        raise RuntimeError("sshd of %s did not listen within 15 s" % self.name)

    def warm_runs(self):
        """The pids of the swlink runs parked (or starting to) under this site host's folder."""
        return warm_runs_under(self.dir)

    def warm_runs_used(self):
        """How many sections of this site host's swlink log are warm runs that ran a command."""
        with open(self.dir + "/swlink.log") as f:
            sections = f.read().split("\n=== ")
        return sum(1 for sec in sections if " swlink (warm run) (pid " in sec.split("\n", 1)[0]
                   and "\n--- swlink: exit " in sec)

    def stop_warm_runs(self):
        """Ends the runs parked on this site host (or starting to) and waits, 10 s at most, until they are gone."""
        for pid in self.warm_runs():
            try:
                os.kill(pid, signal.SIGTERM)
            except OSError:
                pass
        deadline = time.monotonic() + 10
        while self.warm_runs() and time.monotonic() < deadline:
            time.sleep(0.05)

    def stop(self):
        self.stop_warm_runs()
        if self.sshd is not None and self.sshd.poll() is None:
            self.sshd.terminate()
            try:
                self.sshd.wait(10)
            except subprocess.TimeoutExpired:
                self.sshd.kill()
                self.sshd.wait()
        if self.up:
            subprocess.run([SITE, "down", "--name", self.name], stdout=subprocess.DEVNULL)

    def ssh_args(self, work):
        proxy = "ip netns exec %s nc 127.0.0.1 22" % self.ns
        return ("-F /dev/null -o 'ProxyCommand=%s' -o HostKeyAlias=swl-site-host -o UserKnownHostsFile=%s/known_hosts"
                " -o StrictHostKeyChecking=yes -o IdentitiesOnly=yes" % (proxy, work))


def warm_runs_under(folder):
    """The pids of swlink runs parked in a folder under folder, or on their way there: their launcher and JVM have
    SWLINK_PARK in their environment."""
    mark = b"SWLINK_PARK=" + os.path.realpath(folder).encode() + b"/"
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if any(v.startswith(mark) for v in f.read().split(b"\0")):
                    pids.append(int(pid))
        except OSError:
            pass
    return pids


def write(path, text, mode=0o600):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def prepare(work, sites, swlink):
    run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "swl-test-host", "-f", work + "/host_key"])
    run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "swl-test-client", "-f", work + "/client_key"])
    shutil.copy(work + "/client_key.pub", work + "/authorized_keys")
    with open(work + "/host_key.pub") as f:
        write(work + "/known_hosts", "swl-site-host " + f.read())
    hosts = {}
    for s in sites:
        os.makedirs(s.dir + "/remote-tmp", mode=0o700)
        hosts[s.host] = {"ansible_host": s.host, "ansible_ssh_common_args": s.ssh_args(work),
                         "ansible_remote_tmp": s.dir + "/remote-tmp"}
    inventory = {"all": {"children": {"site_hosts": {"hosts": hosts, "vars": {
        "ansible_user": "root", "ansible_ssh_private_key_file": work + "/client_key",
        "ansible_python_interpreter": "/usr/bin/python3"}}}}}
    write(work + "/site_hosts.json", json.dumps(inventory, indent=1))
    plugin = {"plugin": "swlink.switch.swlink", "sites": [
        {"site_host": sites[0].host, "name": "a", "swlink_path": swlink},
        # The second site by broadcast and by a sweep of its devices' addresses.
        {"site_host": sites[1].host, "name": "b", "swlink_path": swlink, "broadcast": True,
         "addresses": ["%s.1.%d" % (sites[1].prefix, i) for i in range(1, DEVICES + 1)]},
    ]}
    write(work + "/sites.swlink.yml", json.dumps(plugin, indent=1))
    group_vars = {"switch_password": os.environ["SWL_TEST_PASSWORD"], "ops_password": os.environ["SWL_TEST_OPS"],
                  "ops_new_password": os.environ["SWL_TEST_OPS2"], "swlink_path": swlink, "work": work,
                  "swlink_warm_runs": 0}
    os.makedirs(work + "/group_vars")
    write(work + "/group_vars/all.json", json.dumps(group_vars))
    for s in sites[:2]:
        # Site a's tasks go to warm runs of the tool, as many as run at once (the forks).
        write(work + "/group_vars/site_%s.json" % s.letter, json.dumps(
            {"site_prefix": s.prefix, "swlink_warm_runs": 6 if s.letter == "a" else 0}))
        write(work + "/location-%s.cfg" % s.letter, "location=lab-%s\n" % s.letter)
    os.makedirs(work + "/host_vars")
    for s in sites[2:]:
        write(work + "/host_vars/%s.json" % s.host, json.dumps({"site_c_device": s.prefix + ".1.1"}))
    write(work + "/empty.cfg", "")
    write(work + "/hostname.cfg", "hostname=renamed\n")
    with open(work + "/image.bin", "wb") as f:
        f.write(os.urandom(1 << 20))
    write(work + "/ansible.cfg", "[defaults]\n")


def environment(work):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("ANSIBLE_", "SWL_TEST_"))}
    env.update(PATH=PATH, HOME=work + "/home", ANSIBLE_CONFIG=work + "/ansible.cfg", ANSIBLE_HOME=work + "/control",
               ANSIBLE_LOCAL_TEMP=work + "/control/tmp", ANSIBLE_SSH_CONTROL_PATH_DIR=work + "/cp",
               ANSIBLE_COLLECTIONS_PATH=COLLECTIONS, ANSIBLE_FORKS="6", ANSIBLE_PIPELINING="True", ANSIBLE_HOST_KEY_CHECKING="True",
               ANSIBLE_RETRY_FILES_ENABLED="False", ANSIBLE_NOCOLOR="1", ANSIBLE_STDOUT_CALLBACK="report",
               ANSIBLE_CALLBACK_PLUGINS=os.path.join(HERE, "callback_plugins"),
               ANSIBLE_INVENTORY_UNPARSED_FAILED="True", ANSIBLE_DEPRECATION_WARNINGS="False")
    os.makedirs(work + "/home", exist_ok=True)
    return env


def inventory_args(work):
    return ["-i", work + "/site_hosts.json", "-i", work + "/sites.swlink.yml"]


def playbook(work, env, name, *extra, expect_rc=0):
    argv = ["ansible-playbook"] + inventory_args(work) + list(extra) + [os.path.join(HERE, "playbooks", name)]
    p = subprocess.run(argv, env=env, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    playbook.runs += 1
    out_file = "%s/%d-%s.out" % (work, playbook.runs, name)
    write(out_file, p.stdout + "\n--- stderr\n" + p.stderr)
    check(p.returncode == expect_rc, "ansible-playbook %s %s exits %d (got %d; %s)"
          % (" ".join(extra), name, expect_rc, p.returncode, out_file))
    try:
        return json.loads(p.stdout)
    except ValueError:
        print(p.stdout[-3000:], p.stderr[-3000:], sep="\n")
        raise


playbook.runs = 0


def task_results(report, task_name):
    """{host: result} of every task of that name, over every play and batch."""
    found = {}
    for play in report["plays"]:
        for task in play["tasks"]:
            if task["task"]["name"] == task_name:
                found.update(task["hosts"])
    return found


def check_inventory(work, env, sites):
    p = run(["ansible-inventory"] + inventory_args(work) + ["--list"], env=env, cwd=work, stdout=subprocess.PIPE,
            text=True)
    inv = json.loads(p.stdout)
    for s in sites:
        want = sorted("%s-%s.1.%d" % (s.letter, s.prefix, i) for i in range(1, DEVICES + 1))
        check(sorted(inv.get("site_" + s.letter, {}).get("hosts", [])) == want,
              "the inventory plugin finds the %d devices of site %s" % (DEVICES, s.letter))
    check(len(inv.get("model_SW_100", {}).get("hosts", [])) == 2 * DEVICES, "hosts are grouped by model")
    # The same search, cached as inventory plugins cache.
    with open(work + "/sites.swlink.yml") as f:
        cached = json.load(f)
    cached.update(cache=True, cache_plugin="ansible.builtin.jsonfile", cache_connection=work + "/inventory-cache")
    write(work + "/cached.swlink.yml", json.dumps(cached))
    p = run(["ansible-inventory", "-i", work + "/site_hosts.json", "-i", work + "/cached.swlink.yml", "--list"],
            env=env, cwd=work, stdout=subprocess.PIPE, text=True)
    again = json.loads(p.stdout)
    check(os.listdir(work + "/inventory-cache") and again["_meta"]["hostvars"] == inv["_meta"]["hostvars"],
          "the inventory is cached, with the same hosts and variables")
    hv = inv["_meta"]["hostvars"].get("a-%s.1.2" % sites[0].prefix, {})
    check(hv.get("swlink_mac") == "02:5e:00:00:01:02" and hv.get("swlink_site_host") == sites[0].host
          and hv.get("swlink_netmask") == "255.255.0.0", "record fields are host variables")


def all_states(sites):
    return {(s.letter, i): s.ctl_state(i) for s in sites for i in range(1, DEVICES + 1)}


def test(work, sites, swlink):
    env = environment(work)
    check_inventory(work, env, sites)
    hosts = ["%s-%s.1.%d" % (s.letter, s.prefix, i) for s in sites for i in range(1, DEVICES + 1)]

    first = playbook(work, env, "converge.yml")
    for task in ("Network settings", "Location, by a partial configuration", "Backup", "Key pin, trust on first use"):
        res = task_results(first, task)
        check(sorted(res) == sorted(hosts) and all(r.get("changed") for r in res.values()),
              "first run: %s changes every device" % task)
    states = all_states(sites)
    check(all(st["network"]["gateway"] == "%s.0.254" % sites[k[0] == "b"].prefix for k, st in states.items()),
          "the devices hold the new gateway")
    second = playbook(work, env, "converge.yml")
    stats = second["stats"]
    check(all(stats[h]["changed"] == 0 and stats[h]["failures"] == 0 for h in hosts),
          "second run of the same play: changed=0 on every host")
    warm = [s.warm_runs_used() for s in sites]
    check(warm[0] >= DEVICES and warm[1] == 0 and sites[0].warm_runs(),
          "site a's tasks went to warm runs, kept parked for the next ones; site b's none (%s)" % warm)
    backups = sorted(os.listdir(work + "/backups"))
    check(len(backups) == len(hosts) and all(b.split("_config.")[0] in hosts for b in backups),
          "one backup per host after two runs (%d)" % len(backups))
    check(all(os.stat(os.path.join(work, "backups", b)).st_mode & 0o077 == 0 for b in backups), "backups are 0600")

    key = task_results(first, "Key pin, trust on first use")[hosts[0]].get("key")
    backup = [b for b in backups if b.startswith(hosts[0] + "_config.")]
    one = playbook(work, env, "one_device.yml", "-e", json.dumps(
        {"target": hosts[0], "expected_key": key, "backup": os.path.join(work, "backups", backup[0])}))
    found = task_results(one, "Discover")[hosts[0]]
    devices = found.get("devices", [])
    check([d.get("ip") for d in devices] == ["%s.1.%d" % (sites[0].prefix, i) for i in range(1, DEVICES + 1)]
          and all(d.get("found_by") == "broadcast" and d.get("netmask") for d in devices)
          and found.get("unreachable") == [],
          "discover: the broadcast finds the site's devices; the swept one keeps its broadcast record")
    right = task_results(one, "Pin the expected key")[hosts[0]]
    check(not right.get("failed") and not right.get("changed"), "the expected key, pinned already: unchanged")
    wrong = task_results(one, "Pin a wrong key")[hosts[0]]
    check(wrong.get("failed") and "not the expected" in wrong.get("msg", ""), "a wrong expected key fails")
    whole = task_results(one, "Whole configuration, as the last backup holds it")[hosts[0]]
    check(not whole.get("failed") and not whole.get("changed"), "a whole configuration equal to the export: unchanged")

    before = all_states(sites)
    pins_before = {s.letter: open(s.dir + "/config/swlink64/pins").read() for s in sites}
    checked = playbook(work, env, "check.yml", "--check", "--diff")
    after = all_states(sites)
    check(before == after, "check mode changes nothing on any device")
    check(pins_before == {s.letter: open(s.dir + "/config/swlink64/pins").read() for s in sites},
          "check mode leaves the pins files")
    for task in ("Second name server", "Host name", "Account", "Firmware", "No pin"):
        res = task_results(checked, task)
        check(len(res) == len(hosts) and all(r.get("changed") and not r.get("failed") for r in res.values()),
              "check mode: %s reports a change on every device" % task)
    net = task_results(checked, "Second name server")[hosts[0]]
    diff = net.get("diff") or {}
    diff = diff[0] if isinstance(diff, list) else diff
    check(diff.get("before", {}).get("dns2") == "0.0.0.0" and diff.get("after", {}).get("dns2") == sites[0].prefix
          + ".0.54" and diff["before"].get("gateway") == diff["after"].get("gateway"),
          "diff shows dns2 before and after, and the gateway unchanged")
    conf = task_results(checked, "Host name")[hosts[0]]
    cdiff = conf.get("diff") or {}
    cdiff = cdiff[0] if isinstance(cdiff, list) else cdiff
    check("hostname=renamed" in cdiff.get("after", "") and "hostname=renamed" not in cdiff.get("before", "")
          and "location=lab-a" in cdiff.get("before", ""), "diff shows the configuration line that would change")

    playbook(work, env, "accounts.yml")
    for (letter, i), st in all_states(sites).items():
        ops = [a for a in st["accounts"] if a["name"] == "ops"]
        if not (ops and ops[0]["attr1"] == 2 and ops[0]["attr2"] == 2 and ops[0]["password"] == os.environ[
                "SWL_TEST_OPS2"]):
            check(False, "device %s%d holds ops with attributes 2, 2 and its new password: %s" % (letter, i, ops))
            break
    else:
        check(True, "accounts are added, modified and given a new password on every device")
    removed = playbook(work, env, "accounts.yml", "-e", "remove=true")
    check(all(r.get("changed") for r in task_results(removed, "Remove").values())
          and not any(a["name"] == "ops" for st in all_states(sites).values() for a in st["accounts"]),
          "accounts are removed")

    image = hashlib.sha256(open(work + "/image.bin", "rb").read()).hexdigest()
    rollout = playbook(work, env, "rollout.yml", expect_rc=2)
    batches = [r.get("msg") for r in task_results_list(rollout, "Batch")]
    check([len(b) for b in batches] == [5, 1], "serial: 5 runs batches of 5 and 1 (%s)" % batches)
    fw = task_results(rollout, "Firmware")
    failed = sorted(h for h, r in fw.items() if r.get("failed"))
    check(failed == [hosts[-1]], "the device that refuses its image fails its host alone (%s)" % failed)
    states = all_states(sites)
    upgraded = [k for k, st in states.items() if (st.get("firmware") or {}).get("sha256") == image]
    check(len(upgraded) >= len(hosts) - 1, "the other devices hold the image")
    slow = fw[hosts[0]]
    check(slow.get("final", {}).get("mac") == "02:5e:00:00:01:01" and slow.get("progress")
          and "accepted the image" in slow.get("message", ""),
          "the result holds the progress and the final state (%s)" % slow.get("final"))

    secrets = [os.environ[k] for k in ("SWL_TEST_PASSWORD", "SWL_TEST_OPS", "SWL_TEST_OPS2")]
    leaks = []
    for folder, dummy, files in os.walk(work):
        for f in files:
            if f.endswith(".out") or f == "swlink.log":
                text = open(os.path.join(folder, f), errors="replace").read()
                leaks += ["%s in %s" % (s[:3] + "...", f) for s in secrets if s in text]
    check(not leaks, "no password in any play's output, diff or swlink log (%s)" % leaks)


def test_edges(work, env, site):
    """Site c's legacy device: the guards that only the tool's options lift."""
    before = site.ctl_state(1)
    edges = playbook(work, env, "edges.yml")
    row = lambda name: task_results(edges, name)[site.host]
    plain = row("Pin a legacy device without the legacy setting")
    check(plain.get("failed") and "needs the legacy setting" in plain.get("msg", ""),
          "trust: a legacy device is not pinned without legacy (%s)" % plain.get("msg"))
    pinned = row("Pin a legacy device with the legacy setting")
    with open(site.dir + "/config/swlink64/pins") as f:
        pins = f.read().split()
    check(pinned.get("changed") and not pinned.get("failed") and pins == [site.prefix + ".1.1", pinned.get("key"),
                                                                         "legacy"],
          "trust: legacy=true pins the device with the legacy setting (%s)" % pins)
    again = row("The legacy pin again")
    check(not again.get("changed") and not again.get("failed"), "trust: the same legacy pin again is unchanged")
    refused = row("Empty configuration, not allowed")
    emptied = row("Empty configuration, allowed")
    after = site.ctl_state(1)  # after the whole play
    check(refused.get("failed") and before["config"]["size"] > 0 and emptied.get("changed")
          and not emptied.get("failed") and after["config"]["size"] == 0,
          "config_restore: an empty file is refused, and imported with allow_empty (%s; %s)"
          % (refused.get("msg"), emptied.get("msg")))
    kept = row("Remove the login account, not allowed")
    gone = row("Remove the login account, allowed")
    names = [a["name"] for a in before["accounts"]]
    left = [a["name"] for a in after["accounts"]]
    check(kept.get("failed") and "admin" in names and gone.get("changed") and not gone.get("failed")
          and "admin" not in left,
          "account: the login account is removed only with remove_login_account (%s; %s; before %s, after %s)"
          % (kept.get("msg"), gone.get("msg"), names, left))


def task_results_list(report, task_name):
    """The result of a run_once task in each batch, in order."""
    out = []
    for play in report["plays"]:
        for task in play["tasks"]:
            if task["task"]["name"] == task_name:
                out += list(task["hosts"].values())[:1]
    return out


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    swlink, devsim = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    if os.geteuid() != 0:
        print("skip: needs root for the sites' namespaces")
        return 77
    for tool in (SSHD, "/usr/bin/ansible-playbook", "/usr/bin/ssh", "/usr/bin/nc"):
        if not os.access(tool, os.X_OK):
            print("skip: %s missing (scripts/install-deps.sh installs it)" % tool)
            return 77
    pid = os.getpid()
    os.environ.update(SWL_TEST_PASSWORD="Pw%dq" % pid, SWL_TEST_OPS="Op%dq" % pid, SWL_TEST_OPS2="Oq%dr" % pid)
    work = tempfile.mkdtemp(prefix="swl-ansible-")
    os.chmod(work, 0o700)
    # The first device reads its image slowly, so that its upgrade shows
    # progress; the last one refuses its image.
    sites = [Site("a", pid, work, "10.231", faults=["1:firmware:slow-read=1000000"]),
             Site("b", pid, work, "10.232", faults=["%d:firmware:result=4" % DEVICES])]
    # Outside the inventory plugin's sites: one device that speaks TLS 1.0 alone.
    edge = Site("c", pid, work, "10.233", devices=1, legacy=["1:1.0"])
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(143))
    signal.signal(signal.SIGINT, lambda *a: sys.exit(130))
    keep = os.environ.get("SWL_KEEP_WORK")
    try:
        # sshd's privilege separation folder; Debian's service makes it at
        # start. It stays: other runs of this test at once share it, and sshd
        # refuses every connection while it is missing.
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        prepare(work, sites + [edge], swlink)
        for s in sites + [edge]:
            s.bring_up(devsim)
            s.start_sshd(work)
        started = time.monotonic()
        test(work, sites, swlink)
        test_edges(work, environment(work), edge)
        print("plays took %.1f s" % (time.monotonic() - started))
    finally:
        for s in sites + [edge]:
            s.stop()
        if keep:
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (len(passes), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
