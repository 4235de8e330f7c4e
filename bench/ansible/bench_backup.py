#!/usr/bin/python3
"""Backing up 20 devices with Ansible beside 20 swlink runs started at once.

One simulated site of N devices (20) with an sshd site host, as the
collection's site test makes them. Side by side, ROUNDS times (3):

- baseline: a shell in the site's host namespace starts N `swlink config
  export` at once and waits for them;
- ansible, cold: one play, forks=N, `swlink.switch.config_backup` of the N
  devices delegated to the site host over SSH, no run of swlink parked there
  (each task starts its own JVM);
- ansible, warm: the same play with `warm_runs: N` and N runs parked by the
  play before it (a nightly play finds them after its first task, or a play
  run again within warm_idle), so no task waits for a JVM to start;
- start-up: a shell starts N `swlink --version` at once (the launcher and
  the JVM up to picocli's answer, no library call), the JVM's share of a
  task.

Prints each round and the medians, and the ratios ansible / baseline (target
1.5 or less). Usage: bench_backup.py SWLINK DEVSIM [--devices N] [--rounds R]
(root).
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.realpath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "ansible"))
sys.dont_write_bytecode = True

import integration_test as sites  # noqa: E402  the site, its sshd and the SSH settings

PLAY = """---
- name: Backup
  hosts: switches
  gather_facts: false
  tasks:
    - name: Backup
      swlink.switch.config_backup:
        device: "{{ swlink_ip }}"
        password: "{{ switch_password }}"
        swlink_path: "{{ swlink_path }}"
        backup_dir: "{{ work }}/backups"
        warm_runs: "{{ warm_runs }}"
      delegate_to: sitehost-a
"""

# The same play without a module: what ansible-playbook costs by itself.
NULL_PLAY = """---
- name: Nothing
  hosts: switches
  gather_facts: false
  tasks:
    - name: Nothing
      ansible.builtin.debug:
        msg: "{{ swlink_ip }}"
"""


def timed(argv, **kw):
    start = time.monotonic()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, **kw)
    return time.monotonic() - start


def shell_at_once(site, swlink, n, words):
    """A shell in the site's host namespace that starts n swlink runs at once."""
    script = ('for i in $(seq 1 %d); do %s %s & done; wait' % (n, swlink, words))
    return [sites.SITE, "exec", "--name", site.name, "--", "bash", "-c", script]


def parked(site, n):
    """Waits (60 s at most) until n runs are parked on the site host: they
    start at the lowest priority, so on a busy host they come after the play."""
    folder = os.path.join(site.dir, "run", "swlink-warm")
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        idle = sum(name.endswith(".idle") for _, _, names in os.walk(folder) for name in names)
        if idle >= n:
            return
        time.sleep(0.05)
    raise RuntimeError("%d runs not parked within 60 s" % n)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("swlink")
    ap.add_argument("devsim")
    ap.add_argument("--devices", type=int, default=20)
    ap.add_argument("--rounds", type=int, default=3)
    a = ap.parse_args()
    if os.geteuid() != 0:
        print("bench_backup.py: needs root for the site's namespaces", file=sys.stderr)
        return 1
    swlink, devsim, n = os.path.abspath(a.swlink), os.path.abspath(a.devsim), a.devices
    pid = os.getpid()
    os.environ.update(SWL_TEST_PASSWORD="Pw%dq" % pid, SWL_TEST_OPS="x", SWL_TEST_OPS2="y")
    work = tempfile.mkdtemp(prefix="swl-bench-ansible-")
    os.chmod(work, 0o700)
    site = sites.Site("a", pid, work, "10.231")
    sites.DEVICES = n
    rows = []
    try:
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        sites.prepare(work, [site, sites.Site("b", pid, work, "10.232")], swlink)
        site.bring_up(devsim)
        site.start_sshd(work)
        env = sites.environment(work)
        env["ANSIBLE_FORKS"] = str(n)
        env.pop("ANSIBLE_CALLBACK_PLUGINS")
        env["ANSIBLE_STDOUT_CALLBACK"] = "ansible.builtin.minimal"
        with open(work + "/site_hosts.json") as f:
            inventory = json.load(f)
        inventory["all"]["children"]["site_hosts"]["hosts"].pop("sitehost-b")
        inventory["all"]["children"]["switches"] = {"hosts": {
            "sw%02d" % i: {"swlink_ip": "10.231.1.%d" % i} for i in range(1, n + 1)}}
        sites.write(work + "/inventory.json", json.dumps(inventory))
        sites.write(work + "/backup.yml", PLAY)
        sites.write(work + "/null.yml", NULL_PLAY)
        pw = work + "/pw"
        sites.write(pw, os.environ["SWL_TEST_PASSWORD"] + "\n")
        os.makedirs(work + "/exports")
        log = "SWLINK_LOG=%s/site-a/swlink.log" % work
        export = ('config export 10.231.1.$i %s/exports/$i.cfg --password-file %s' % (work, pw))
        baseline_argv = ["env", log] + shell_at_once(site, swlink, n, export)
        startup_argv = ["env", log] + shell_at_once(site, swlink, n, "--version")
        play_argv = ["ansible-playbook", "-i", work + "/inventory.json", work + "/backup.yml", "-e", "warm_runs=0"]
        warm_argv = play_argv[:-1] + ["warm_runs=%d" % n]
        null_argv = ["ansible-playbook", "-i", work + "/inventory.json", work + "/null.yml"]

        def backup(argv):
            shutil.rmtree(work + "/backups", ignore_errors=True)
            took = timed(argv, env=env, cwd=work)
            backed_up = len(os.listdir(work + "/backups"))
            if backed_up != n:
                raise RuntimeError("%d backups of %d devices" % (backed_up, n))
            return took

        timed(baseline_argv)  # warm the page cache and the JIT's class data alike for all three
        for r in range(a.rounds):
            shutil.rmtree(work + "/exports")
            os.makedirs(work + "/exports")
            base = timed(baseline_argv)
            exported = sum(1 for f in os.listdir(work + "/exports") if os.path.getsize(work + "/exports/" + f))
            if exported != n:
                raise RuntimeError("round %d: %d exports of %d devices" % (r + 1, exported, n))
            site.stop_warm_runs()
            cold = backup(play_argv)
            backup(warm_argv)  # parks n runs for the next play
            parked(site, n)
            warm = backup(warm_argv)
            site.stop_warm_runs()
            start = timed(startup_argv)
            null = timed(null_argv, env=env, cwd=work)
            rows.append((base, cold, warm, start, null))
            print("round %d: baseline %.2f s, ansible cold %.2f s, warm %.2f s, %d x swlink --version %.2f s,"
                  " empty play %.2f s" % (r + 1, base, cold, warm, n, start, null), flush=True)
        base, cold, warm, start, null = (statistics.median(c) for c in zip(*rows))
        print("median: baseline %.2f s, ansible cold %.2f s (%.2fx), warm %.2f s (%.2fx; target 1.5x),"
              " start-up %.2f s, empty play %.2f s" % (base, cold, cold / base, warm, warm / base, start, null))
        print("JVM start-up share: %.0f%% of a baseline export, %.0f%% of a cold Ansible task;"
              " ansible-playbook's own cost %.0f%% of the warm play" % (100 * start / base, 100 * start / cold,
                                                                        100 * null / warm))
    finally:
        site.stop()  # its warm runs too
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
