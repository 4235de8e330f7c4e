"""The site's address plan: every address and MAC distinct and inside its
subnet, and the rows that other tests rely on exactly as documented."""
import ipaddress
import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sim", "site.d"))
import plan  # noqa: E402
import bring_up  # noqa: E402


class AddressPlan(unittest.TestCase):
    def test_documented_rows(self):
        p = plan.Plan("t", 260, silent=2)
        cases = [  # index, ip, mac
            ("first", 1, "10.231.1.1", "02:5e:00:00:01:01"),
            ("eleventh", 11, "10.231.1.11", "02:5e:00:00:01:0b"),
            ("last of a block", 250, "10.231.1.250", "02:5e:00:00:01:fa"),
            ("first of the next block", 251, "10.231.2.1", "02:5e:00:00:01:fb"),
        ]
        for label, index, ip, mac in cases:
            with self.subTest(label):
                d = p.devices[index - 1]
                self.assertEqual((d.ip, d.mac, d.mac12), (ip, mac, mac.replace(":", "")))
                self.assertEqual(d.ns, f"t-d{index}")
        self.assertEqual(p.host_ips, ["10.231.0.1"])
        self.assertEqual(p.silent, ["10.231.2.11", "10.231.2.12"])

    def test_every_address_distinct_and_in_its_subnet(self):
        layouts = [
            ("one bridge", dict(devices=1000, silent=20)),
            ("two bridges", dict(devices=1000, silent=20, two_bridges=True)),
            ("small subnet", dict(devices=200, silent=10, subnet="192.168.7.0/24")),
        ]
        for label, kw in layouts:
            with self.subTest(label):
                p = plan.Plan("t", **kw)
                used = p.host_ips + [p.wrongname_ip] + [d.ip for d in p.devices] + p.silent
                self.assertEqual(len(used), len(set(used)))
                for d in p.devices:
                    net = p.subnets[d.net]
                    addr = ipaddress.IPv4Address(d.ip)
                    self.assertIn(addr, net)
                    self.assertNotIn(addr, (net.network_address, net.broadcast_address))
                    self.assertEqual(d.host_ip, p.host_ips[d.net])
                macs = [d.mac for d in p.devices]
                self.assertEqual(len(macs), len(set(macs)))

    def test_refused_plans(self):
        cases = [
            ("too many for a /24", dict(devices=250, subnet="10.1.2.0/24")),
            ("name with a slash", dict(name="a/b", devices=1)),
            ("upper-case name", dict(name="Site", devices=1)),
            ("overlapping second subnet", dict(devices=2, two_bridges=True, subnet2="10.231.5.0/24")),
        ]
        for label, kw in cases:
            with self.subTest(label):
                kw.setdefault("name", "t")
                with self.assertRaises(plan.PlanError):
                    plan.Plan(kw.pop("name"), **kw)


class LegacyDevices(unittest.TestCase):
    """--tls-legacy-device: the chosen devices get the simulator's legacy mode
    and their own weak certificate, or keep the CA's with :ca; others are unchanged."""

    def test_arguments_of_each_device(self):
        p = plan.Plan("t", 3)
        certs = type("C", (), dict(dev_key="/ca/device.key", untrusted="/ca/u.pem",
                                   wrongname="/ca/w.pem"))()
        opts = type("O", (), dict(fault=[], device_faults={}, log_size=None,
                                  legacy_devices={2: ("1.0", False), 3: ("1.1", True)}))()
        cases = [  # index, certificate, key, --tls-legacy value
            ("modern", 1, p.devices[0].cert, "/ca/device.key", None),
            ("legacy", 2, p.devices[1].legacy_cert, p.devices[1].legacy_key, "1.0"),
            ("legacy keeping the CA's certificate", 3, p.devices[2].cert, "/ca/device.key", "1.1"),
        ]
        for label, index, cert, key, version in cases:
            with self.subTest(label):
                argv = bring_up.devsim_argv("devsim", p, p.devices[index - 1], certs, opts)
                at = argv.index("--cert")
                self.assertEqual(argv[at:at + 4], ["--cert", cert, "--key", key])
                self.assertEqual(argv[argv.index("--tls-legacy") + 1] if version else None, version)
                self.assertEqual(argv.count("--tls-legacy"), 1 if version else 0)


if __name__ == "__main__":
    unittest.main()
