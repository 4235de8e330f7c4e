"""The address plan of one site: namespaces, addresses, MACs and paths.

Everything here is a pure function of the command line, so the plan can be
rebuilt at tear-down time and two runs with the same options agree.
"""
import ipaddress
import os
import re

STATE_ROOT = "/run/swl-site"
NAME_RE = re.compile(r"^[a-z0-9][a-z0-9-]{0,39}$")
HOST_IFS = ("eth0", "eth1")
BRIDGES = ("br0", "br1")
# Devices sit in blocks of 250 from the second /24 of a large subnet on, so
# device 11 is x.y.1.11 and its MAC ends in 01:0b, as read in the tables.
BLOCK = 250


class PlanError(Exception):
    pass


def check_name(name):
    if not NAME_RE.match(name or ""):
        raise PlanError(
            f"bad site name {name!r}: use 1-40 of a-z, 0-9 and '-', starting with a letter or digit")
    return name


def site_dir(name):
    return os.path.join(STATE_ROOT, name)


def ns_names(name, count):
    return [f"{name}-br", f"{name}-host"] + [f"{name}-d{i}" for i in range(1, count + 1)]


def device_offset(net, index):
    """Offset of address `index` (1-based) within its subnet."""
    if net.num_addresses >= 65536:
        block, slot = divmod(index - 1, BLOCK)
        return 256 * (block + 1) + slot + 1
    return 10 + index


def device_mac(index):
    value = 256 + index
    return "02:5e:00:00:%02x:%02x" % ((value >> 8) & 0xFF, value & 0xFF)


class Device:
    def __init__(self, plan, index):
        self.index = index
        self.net = (index - 1) % len(plan.subnets)
        subnet = plan.subnets[self.net]
        self.ip = str(subnet.network_address + device_offset(subnet, index))
        self.host_ip = plan.host_ips[self.net]
        self.mac = device_mac(index)
        self.mac12 = self.mac.replace(":", "")
        self.ns = f"{plan.name}-d{index}"
        self.port = plan.port
        self.dir = os.path.join(plan.dir, "dev", str(index))
        self.ctl = os.path.join(self.dir, "ctl.sock")
        self.record_dir = os.path.join(self.dir, "records")
        self.cert = os.path.join(self.dir, "cert.pem")
        self.legacy_cert = os.path.join(self.dir, "legacy.pem")
        self.legacy_key = os.path.join(self.dir, "legacy.key")
        self.log = os.path.join(self.dir, "log")
        self.name = f"dev-{index}"
        self.serial = "SN%04d" % index
        self.location = "rack %d" % (1 + (index - 1) // 48)


class Plan:
    def __init__(self, name, devices, subnet="10.231.0.0/16", subnet2=None,
                 two_bridges=False, port=443, disc_port=50000, silent=0,
                 user="admin", password="admin"):
        self.name = check_name(name)
        self.user = user
        self.password = password
        self.dir = site_dir(name)
        if devices < 0 or silent < 0:
            raise PlanError("device and silent counts must not be negative")
        first = ipaddress.IPv4Network(subnet, strict=True)
        self.subnets = [first]
        if two_bridges:
            second = ipaddress.IPv4Network(subnet2, strict=True) if subnet2 else next_network(first)
            if second.overlaps(first):
                raise PlanError(f"subnets {first} and {second} overlap")
            self.subnets.append(second)
        self.host_ips = [str(n.network_address + 1) for n in self.subnets]
        self.port = port
        self.disc_port = disc_port
        self.bridge_ns = f"{name}-br"
        self.host_ns = f"{name}-host"
        self.devices = [Device(self, i) for i in range(1, devices + 1)]
        self.silent = [Device(self, i).ip for i in range(devices + 1, devices + silent + 1)]
        # An address of the host block that no device or host uses.
        self.wrongname_ip = str(first.network_address + 2)
        last = devices + silent
        for net in self.subnets:
            if last and device_offset(net, last) >= net.num_addresses - 1:
                raise PlanError(f"{net} is too small for {last} addresses")
        self.namespaces = ns_names(name, devices)


def next_network(net):
    after = int(net.network_address) + net.num_addresses
    if after + net.num_addresses > 2 ** 32:
        raise PlanError(f"no room after {net} for a second subnet; give --subnet2")
    return ipaddress.IPv4Network((after, net.prefixlen))
