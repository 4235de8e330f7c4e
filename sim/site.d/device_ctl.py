"""Talks to one device's control socket: one request line, then the reply
until the device hangs up after our end of the stream."""
import os
import socket
import sys
import time

import plan as planmod
import state

CTL_TIMEOUT = 10.0


def control_path(name, index):
    for row in state.read_devices(planmod.site_dir(name)):
        if row["index"] == str(index):
            return row["control"]
    raise RuntimeError(f"site {name} has no device {index}")


def send(path, words, timeout=CTL_TIMEOUT):
    deadline = time.monotonic() + timeout
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(timeout)
        s.connect(path)
        s.sendall((" ".join(words) + "\n").encode())
        s.shutdown(socket.SHUT_WR)
        chunks = []
        while time.monotonic() < deadline:
            s.settimeout(max(0.01, deadline - time.monotonic()))
            data = s.recv(65536)
            if not data:
                break
            chunks.append(data)
        return b"".join(chunks)


def run(name, index, words):
    if not words:
        raise RuntimeError("ctl needs a command after --")
    path = control_path(name, index)
    if not os.path.exists(path):
        raise RuntimeError(f"device {index} has no control socket at {path}")
    reply = send(path, words).decode(errors="replace")
    sys.stdout.write(reply)
    sys.stdout.flush()
    # The device ends every reply with one "ok ..." or "err ..." line.
    lines = reply.rstrip("\n").split("\n")
    return 0 if lines[-1] == "ok" or lines[-1].startswith("ok ") else 1
