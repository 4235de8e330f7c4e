#!/usr/bin/env python3
"""icmp_log.py LOG SECONDS: writes one line "DST SEQ" for each ICMP echo
request that reaches this namespace (run in a site's bridge namespace,
which holds the quiet addresses and answers no echo request). Ends after
SECONDS or 200000 requests, whichever comes first. LOG appears once the
socket is open, so its presence means the log is listening."""
import os
import select
import socket
import sys
import time

log_path, seconds = sys.argv[1], float(sys.argv[2])
deadline = time.monotonic() + seconds
sock = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
with open(log_path, "w", buffering=1) as log:
    for _ in range(200000):
        left = deadline - time.monotonic()
        if left <= 0:
            break
        if not select.select([sock], [], [], min(left, 1.0))[0]:
            continue
        packet = sock.recv(2048)
        ihl = (packet[0] & 0x0F) * 4
        if len(packet) < ihl + 8 or packet[ihl] != 8:
            continue
        dst = socket.inet_ntoa(packet[16:20])
        seq = int.from_bytes(packet[ihl + 6:ihl + 8], "big")
        log.write(f"{dst} {seq}\n")
