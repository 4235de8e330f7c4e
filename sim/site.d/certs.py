"""Test certificates: a CA trusted inside `exec`, a second CA that nothing
trusts, and leaf certificates for the devices.

All leaves share one P-256 key: the key does not matter to the tests, and one
`openssl req` per leaf (run in parallel) keeps 250 devices near a second."""
import concurrent.futures
import os
import subprocess

CNF = os.path.join(os.path.dirname(os.path.abspath(__file__)), "openssl.cnf")
DAYS = "30"
OPENSSL_TIMEOUT = 30


def _openssl(args, san=None):
    env = dict(os.environ, SWL_SITE_SAN=san or "IP:127.0.0.1", OPENSSL_CONF=CNF)
    done = subprocess.run(["openssl"] + args, env=env, capture_output=True, text=True,
                          timeout=OPENSSL_TIMEOUT, stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        raise RuntimeError(f"openssl {args[0]} failed: {done.stderr.strip()}")


def new_key(path):
    _openssl(["genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", path])
    os.chmod(path, 0o600)


def new_ca(key, pem, cn):
    new_key(key)
    _openssl(["req", "-new", "-x509", "-config", CNF, "-extensions", "ca_ext", "-key", key,
              "-subj", f"/CN={cn}", "-days", DAYS, "-out", pem])


def leaf(key, ca_pem, ca_key, out, addresses):
    san = ",".join(f"IP:{a}" for a in addresses)
    _openssl(["req", "-new", "-x509", "-config", CNF, "-extensions", "leaf_ext", "-key", key,
              "-CA", ca_pem, "-CAkey", ca_key, "-subj", f"/CN={addresses[0]}",
              "-days", DAYS, "-out", out], san=san)


def legacy_leaf(key, out, address):
    """A self-signed SHA-1 certificate of a 1024-bit RSA key, as old firmware makes one."""
    _openssl(["req", "-new", "-x509", "-config", CNF, "-extensions", "legacy_ext", "-newkey", "rsa:1024",
              "-sha1", "-nodes", "-keyout", key, "-subj", f"/CN={address}", "-days", DAYS, "-out", out],
             san=f"IP:{address}")
    os.chmod(key, 0o600)


class SiteCerts:
    def __init__(self, site_dir):
        d = os.path.join(site_dir, "ca")
        self.dir = d
        self.ca_key = os.path.join(d, "ca.key")
        self.ca = os.path.join(d, "ca.pem")
        self.other_ca_key = os.path.join(d, "untrusted-ca.key")
        self.other_ca = os.path.join(d, "untrusted-ca.pem")
        self.dev_key = os.path.join(d, "device.key")
        self.untrusted = os.path.join(d, "untrusted.pem")
        self.wrongname = os.path.join(d, "wrongname.pem")


def mint(plan, jobs=None, legacy=()):
    """Makes both CAs, the shared device key, one leaf per device, the
    untrusted leaf (naming every device) and the wrong-name leaf; and for
    the devices whose indexes are in legacy, a legacy_leaf of their own."""
    c = SiteCerts(plan.dir)
    os.makedirs(c.dir, mode=0o700, exist_ok=True)
    jobs = jobs or max(2, os.cpu_count() or 2)
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        roots = [pool.submit(new_ca, c.ca_key, c.ca, f"swl site {plan.name} test CA"),
                 pool.submit(new_ca, c.other_ca_key, c.other_ca, f"swl site {plan.name} untrusted CA"),
                 pool.submit(new_key, c.dev_key)]
        for f in roots:
            f.result()
        every_ip = [d.ip for d in plan.devices] or [plan.wrongname_ip]
        work = [pool.submit(leaf, c.dev_key, c.ca, c.ca_key, d.cert, [d.ip]) for d in plan.devices]
        work.append(pool.submit(leaf, c.dev_key, c.other_ca, c.other_ca_key, c.untrusted, every_ip))
        work.append(pool.submit(leaf, c.dev_key, c.ca, c.ca_key, c.wrongname, [plan.wrongname_ip]))
        work += [pool.submit(legacy_leaf, d.legacy_key, d.legacy_cert, d.ip)
                 for d in plan.devices if d.index in legacy]
        for f in work:
            f.result()
    return c


def subject_hash(pem):
    done = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", pem], capture_output=True,
                          text=True, timeout=OPENSSL_TIMEOUT, stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        raise RuntimeError(f"openssl x509 -hash failed: {done.stderr.strip()}")
    return done.stdout.strip()
