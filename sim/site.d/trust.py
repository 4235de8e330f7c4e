"""The trust store seen inside `exec`: a copy of the system's certificate
folder whose bundle and hashed names also hold the site's test CA, mounted
over the system folder in a private mount namespace."""
import os
import shutil

import certs

SYSTEM_CERTS = "/etc/ssl/certs"
BUNDLE = "ca-certificates.crt"


def trust_dir(site_dir):
    return os.path.join(site_dir, "trust", "certs")


def build(site_dir, ca_pem):
    out = trust_dir(site_dir)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    entries = sorted(os.listdir(SYSTEM_CERTS)) if os.path.isdir(SYSTEM_CERTS) else []
    for entry in entries:
        src = os.path.join(SYSTEM_CERTS, entry)
        dst = os.path.join(out, entry)
        if entry == BUNDLE:
            continue
        if os.path.islink(src):
            # Relative hash links resolve to the copies beside them.
            os.symlink(os.readlink(src), dst)
        elif os.path.isdir(src):
            shutil.copytree(src, dst, symlinks=True)
        else:
            shutil.copy2(src, dst)
    with open(ca_pem) as f:
        ca_text = f.read()
    system_bundle = os.path.join(SYSTEM_CERTS, BUNDLE)
    with open(os.path.join(out, BUNDLE), "w") as f:
        if os.path.exists(system_bundle):
            with open(system_bundle) as s:
                text = s.read()
            f.write(text if text.endswith("\n") or not text else text + "\n")
        f.write(ca_text)
    shutil.copy2(ca_pem, os.path.join(out, "swl-site-test-ca.pem"))
    link_hash(out, certs.subject_hash(ca_pem), "swl-site-test-ca.pem")
    return out


def link_hash(folder, digest, target):
    for n in range(10):
        name = os.path.join(folder, f"{digest}.{n}")
        if not os.path.lexists(name):
            os.symlink(target, name)
            return
    raise RuntimeError(f"no free hashed name for {target} in {folder}")
