#!/usr/bin/env python3
"""The thin layers of vorn-devsim, on loopback only: HTTPS framing and the
transport faults as libcurl sees them (through the curl tool), certificate
choice, discovery on its port, the control channel, records, and shutdown.

usage: devsim_transport_test.py PATH/TO/vorn-devsim
"""
import hashlib
import json
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

DEVSIM = sys.argv[1]
IP = "127.0.0.1"
failures = []


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")
        print(f"FAIL {name}: {detail}")
    else:
        print(f"ok   {name}")


def run(*argv, **kw):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60, **kw)


def make_certs(d):
    def req(name, cn, san, signer=None):
        key, pem = f"{d}/{name}.key", f"{d}/{name}.pem"
        base = ["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", key, "-subj", f"/CN={cn}", "-addext", f"subjectAltName={san}"]
        if signer is None:
            run(*base, "-x509", "-days", "2", "-out", pem, check=True)
        else:
            run(*base, "-out", f"{d}/{name}.csr", check=True)
            with open(f"{d}/{name}.ext", "w") as f:
                f.write(f"subjectAltName={san}\n")
            run("openssl", "x509", "-req", "-in", f"{d}/{name}.csr", "-CA", f"{d}/{signer}.pem",
                "-CAkey", f"{d}/{signer}.key", "-CAcreateserial", "-days", "2", "-out", pem,
                "-extfile", f"{d}/{name}.ext", check=True)
    req("ca", "devsim test CA", "DNS:ca")
    req("dev", IP, f"IP:{IP}", "ca")
    req("wrong", "10.255.0.2", "IP:10.255.0.2", "ca")
    req("untrusted", IP, f"IP:{IP}")


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind((IP, 0))
        return s.getsockname()[1]


def el(tag, payload):
    b = struct.pack("<II", tag, len(payload)) + payload
    return b + b"\0" * (-len(b) % 4)


def msg(tag, children=b""):
    c = struct.pack("<II", tag, len(children)) + children
    return b"vorn_cmd" + struct.pack("<II", 0x564F524E, len(c)) + c


def children(reply):
    if len(reply) < 16 or reply[:4] != b"NROV":
        return None, []
    tag, n = struct.unpack("<II", reply[8:16])
    out, p = [], 16
    while p < 16 + n:
        t, l = struct.unpack("<II", reply[p:p + 8])
        out.append((t, reply[p + 8:p + 8 + l]))
        p += (8 + l + 3) & ~3
    return tag, out


class device:
    def __init__(self, d):
        self.dir = d
        self.port = free_port(socket.SOCK_STREAM)
        self.disc = free_port(socket.SOCK_DGRAM)
        self.ctl = f"{d}/dev.sock"
        self.records = f"{d}/records"
        self.proc = subprocess.Popen(
            [DEVSIM, "--ip", IP, "--port", str(self.port), "--disc-port", str(self.disc),
             "--cert", f"{d}/dev.pem", "--key", f"{d}/dev.key",
             "--cert-untrusted", f"{d}/untrusted.pem", "--key-untrusted", f"{d}/untrusted.key",
             "--cert-wrongname", f"{d}/wrong.pem", "--key-wrongname", f"{d}/wrong.key",
             "--mac", "02:5e:00:00:01:0b", "--name", "dev-11", "--location", "rack 1",
             "--serial", "SN0011", "--control", self.ctl, "--record-dir", self.records],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.proc.stdout.readline()
        if "ready" not in line:
            raise RuntimeError(f"vorn-devsim did not start: {line}")

    def control(self, line):
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(10)
            s.connect(self.ctl)
            s.sendall((line + "\n").encode())
            s.shutdown(socket.SHUT_WR)
            data = b""
            while chunk := s.recv(65536):
                data += chunk
        lines = data.decode().rstrip("\n").split("\n")
        assert lines[-1].startswith("ok"), f"{line}: {lines[-1]}"
        return lines[:-1]

    def curl(self, body_path, *extra):
        out = f"{self.dir}/reply.bin"
        if os.path.exists(out):
            os.remove(out)
        started = time.monotonic()
        r = run("curl", "-s", "--cacert", f"{self.dir}/ca.pem", "--max-time", "20", "--data-binary",
                f"@{body_path}", "-o", out, "-w", "%{http_code}", *extra,
                f"https://{IP}:{self.port}/vorn_cmd/vorn_cmd")
        body = open(out, "rb").read() if os.path.exists(out) else b""
        return r.returncode, r.stdout.decode(), body, time.monotonic() - started


def main():
    with tempfile.TemporaryDirectory(prefix="devsim-transport-") as d:
        make_certs(d)
        bad = run(DEVSIM, "--ip", IP, "--cert", f"{d}/dev.pem", "--key", f"{d}/dev.key")
        check("command line without --mac exits 2", bad.returncode == 2, str(bad.returncode))
        dev = device(d)
        try:
            scenarios(dev, d)
        finally:
            dev.proc.send_signal(signal.SIGTERM)
            rc = dev.proc.wait(timeout=10)
        check("SIGTERM ends with 0", rc == 0, str(rc))
        check("control socket removed", not os.path.exists(dev.ctl))
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


def scenarios(dev, d):
    hs = f"{d}/handshake.bin"
    with open(hs, "wb") as f:
        f.write(msg(0x1010810))

    rc, status, body, _ = dev.curl(hs)
    tag, kids = children(body)
    check("handshake over HTTPS", rc == 0 and status == "200" and len(body) == 40 and tag == 0x1010810
          and kids[0][0] == 0x1000000 and len(kids[0][1]) == 16, f"rc={rc} {body.hex()}")
    sid = kids[0][1]

    # Transport faults, each for one request, as libcurl reports them.
    table = [
        ("close: reply then reset", "handshake:close@1", lambda rc, st, b, t: rc == 56 and len(b) == 40),
        ("silent: no response", "handshake:silent@1", lambda rc, st, b, t: rc == 52 and b == b""),
        ("html page with status", "handshake:html=503@1", lambda rc, st, b, t: rc == 0 and st == "503" and b.startswith(b"<html")),
        ("empty body", "handshake:empty@1", lambda rc, st, b, t: rc == 0 and st == "200" and b == b""),
        ("delay", "handshake:delay=400@1", lambda rc, st, b, t: rc == 0 and t >= 0.4 and len(b) == 40),
        ("untrusted certificate", "all:cert=untrusted@1", lambda rc, st, b, t: rc == 60),
        ("wrong-name certificate", "all:cert=wrongname@1", lambda rc, st, b, t: rc == 60),
    ]
    for name, written, good in table:
        dev.control(f"fault add {written}")
        rc, st, b, t = dev.curl(hs)
        check(name, good(rc, st, b, t), f"rc={rc} status={st} len={len(b)} t={t:.2f}")
        rc, st, b, t = dev.curl(hs)
        check(f"{name}: next request is healthy", rc == 0 and len(b) == 40, f"rc={rc} len={len(b)}")

    # A logged-in session, then a streamed firmware body.
    login = f"{d}/login.bin"
    with open(login, "wb") as f:
        f.write(msg(0x1010820, el(0x1000000, sid) + el(0x1000020, b"admin") + el(0x1000021, b"admin")))
    rc, _, body, _ = dev.curl(login)
    check("login", rc == 0 and children(body)[1][-1] == (0x1000001, b"\x00"), body.hex())

    image = bytes((i * 13 + 5) & 255 for i in range(3 << 20))
    prefix = bytearray(msg(0x1010880, el(0x1000000, sid) + el(0x1000050, b"")))
    for off in (12, 20, len(prefix) - 4):
        struct.pack_into("<I", prefix, off, struct.unpack_from("<I", prefix, off)[0] + len(image))
    fw = f"{d}/firmware.bin"
    with open(fw, "wb") as f:
        f.write(bytes(prefix) + image)
    sha = hashlib.sha256(image).hexdigest()

    for name, written, least in [("firmware", None, 0.0),
                              ("firmware without 100 Continue", "all:no-continue@1", 0.9),
                              ("firmware read at 2 MB/s", "firmware:slow-read=2000000@1", 1.4)]:
        if written:
            dev.control(f"fault add {written}")
        rc, _, body, t = dev.curl(fw)
        result = dict(children(body)[1]).get(0x1000001)
        state = json.loads(dev.control("state")[0])
        check(name, rc == 0 and result == b"\x00" and t >= least and state["firmware"]["size"] == len(image)
              and state["firmware"]["sha256"] == sha, f"rc={rc} result={result} t={t:.2f} {state['firmware']}")

    # Discovery on its port, unicast to the device's own address.
    probe = struct.pack("<IIIIII", 0x564F524E, 32, 0x1010800, 24, 0x1000000, 16) + bytes(range(16))
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((IP, 0))
        s.settimeout(0.5)

        def ask(datagram):
            s.sendto(datagram, (IP, dev.disc))
            try:
                return s.recvfrom(2048)
            except socket.timeout:
                return None, None

        answer, src = ask(probe)
        check("probe answered from the device's address", answer is not None and src == (IP, dev.disc)
              and struct.unpack("<I", answer[4:8])[0] + 8 == len(answer), f"{src}")
        dev.control("fault add discovery:silent@1")
        check("silent discovery", ask(probe)[0] is None)
        check("39-byte probe not answered", ask(probe[:39])[0] is None)

    records = [json.loads(line) for line in dev.control("records 64")]
    kinds = [r["kind"] for r in records]
    check("records list every request in order",
          kinds[:2] == ["handshake", "handshake"] and kinds[-3:] == ["discovery", "discovery", "malformed"],
          str(kinds))
    first = records[0]
    check("record holds the exact request bytes",
          first["raw_hex"] == msg(0x1010810).hex() and first["raw_length"] == 24
          and first["tree"]["children"][0]["tag"] == "0x01010810", first["raw_hex"])
    fw_rec = next(r for r in records if r["kind"] == "firmware")
    data_leaf = fw_rec["tree"]["children"][0]["children"][-1]
    check("firmware record summarises the image",
          fw_rec["raw_length"] == len(prefix) + len(image) and data_leaf["image_sha256"] == sha
          and fw_rec["tree"]["lengths_agree"] is True, json.dumps(fw_rec)[:300])
    files = sorted(os.listdir(dev.records))
    check("record directory has a .bin and a .json per record", len(files) == 2 * len(records)
          and open(f"{dev.records}/{files[0]}", "rb").read() == msg(0x1010810), str(files[:4]))
    dev.control("clear")
    check("clear empties the record", dev.control("records") == [])


if __name__ == "__main__":
    sys.exit(main())
