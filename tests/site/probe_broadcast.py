"""Sends one discovery probe to 255.255.255.255 from a local address and
prints the sorted source addresses of the answers, one per line."""
import os
import socket
import struct
import sys
import time

source, port = sys.argv[1], int(sys.argv[2])
probe = struct.pack("<6I", 0x564F524E, 32, 0x01010800, 24, 0x01000000, 16) + os.urandom(16)
with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.bind((source, 0))
    s.sendto(probe, ("255.255.255.255", port))
    seen, deadline = set(), time.monotonic() + 3
    s.settimeout(0.5)
    while time.monotonic() < deadline:
        try:
            _, (addr, _) = s.recvfrom(4096)
        except socket.timeout:
            break
        seen.add(addr)
print("\n".join(sorted(seen)))
