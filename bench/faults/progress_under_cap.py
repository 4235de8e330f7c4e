#!/usr/bin/env python3
"""A firmware upgrade through the swlink tool (a real JVM) over a capped,
delayed link, in a site made for this run and removed on any exit: how far
the progress records run ahead of what the device has really taken in.
Needs root.

  progress_under_cap.py [--swlink build/swlink] [--devsim PATH] [--size 2000000]
                        [--link cap=1M,delay=100+25]

The device's intake is its connection's bytes_received (ss, in the device's
namespace), sampled every 50 ms; each progress record's percent, of the
request body, is matched with the moment the device had that many bytes.
Prints one line per record (time, percent, what the device held then, lead
in seconds: negative when the record is behind the device) and the largest
lead and lag. Target: both at most 2 s."""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SITE = os.path.join(ROOT, "sim", "site")
# The request's bytes before the image (container header, session and data leaves).
PREFIX = 40


def site(*words):
    done = subprocess.run([SITE] + list(words), capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"sim/site {' '.join(words)}: {done.stderr.strip()}")
    return done.stdout


def sample_intake(ns, port, samples, stop):
    while not stop.is_set():
        out = subprocess.run(["ip", "netns", "exec", ns, "ss", "-tinH", "state", "established",
                              f"( sport = :{port} )"], capture_output=True, text=True).stdout
        got = [int(n) for n in re.findall(r"bytes_received:([0-9]+)", out)]
        samples.append((time.monotonic(), max(got) if got else 0))
        time.sleep(0.05)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--swlink", default=os.path.join(ROOT, "build", "swlink"))
    ap.add_argument("--devsim")
    ap.add_argument("--size", type=int, default=2000000)
    ap.add_argument("--link", default="cap=1M,delay=100+25")
    opts = ap.parse_args()
    if os.geteuid() != 0:
        print("needs root", file=sys.stderr)
        return 2
    name = f"swlb-pc-{os.getpid()}"
    work = tempfile.mkdtemp(prefix="swlb-pc-")
    os.chmod(work, 0o755)
    image = os.path.join(work, "image.bin")
    with open(image, "wb") as f:
        f.write(b"i" * opts.size)
    os.makedirs(os.path.join(work, "log"), mode=0o700)
    up = ["up", "--name", name, "--devices", "1"]
    if opts.devsim:
        up += ["--devsim", opts.devsim]
    try:
        site(*up)
        site("link", "--name", name, "--device", "1", opts.link)
        row = [l.split("\t") for l in open(f"/run/swl-site/{name}/devices.tsv")
               if not l.startswith("#")][0]
        ns, ip, mac, port = row[1], row[2], row[4], row[5]
        samples, stop = [], threading.Event()
        sampler = threading.Thread(target=sample_intake, args=(ns, port, samples, stop))
        sampler.start()
        env = ["env", "SWLINK_PASSWORD=admin", f"SWLINK_LOG={work}/log/swlink.log"]
        tool = subprocess.Popen([SITE, "exec", "--name", name, "--"] + env +
                                [opts.swlink, "--json", "firmware", ip, image, "--force",
                                 "--progress", "--mac", mac, "--timeout", "120"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        start = time.monotonic()
        records = []
        result_at = None
        for line in tool.stdout:
            now = time.monotonic()
            try:
                rec = json.loads(line)
            except ValueError:
                continue
            if rec.get("type") == "progress":
                records.append((now, rec["progress"], rec.get("descr", "")))
            elif rec.get("type") == "result":
                result_at = now
                print(f"result: {rec.get('status')} ({rec.get('message')})")
        tool.wait()
        stop.set()
        sampler.join()
        body = PREFIX + opts.size
        worst, behind = 0.0, 0.0
        for when, percent, descr in records:
            want = body * percent / 100.0
            held = max([b for t, b in samples if t <= when] or [0])
            # The last bytes may arrive between the last sample and the close:
            # then the device held them by the time the result came.
            reached = next((t for t, b in samples if b >= want), result_at)
            lead = (reached - when) if reached is not None else float("inf")
            worst = max(worst, lead)
            behind = max(behind, -lead)
            print(f"{when - start:6.2f} s  {percent:3d} % {descr:8s} device held "
                  f"{100.0 * held / body:5.1f} %  lead {lead:5.2f} s")
        print(f"records {len(records)}, largest lead {worst:.2f} s, largest lag {behind:.2f} s "
              "(target: both at most 2 s)")
    finally:
        subprocess.run([SITE, "down", "--name", name], capture_output=True)
        subprocess.run(["rm", "-rf", work])
    return 0


if __name__ == "__main__":
    sys.exit(main())
