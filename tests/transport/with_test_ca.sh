#!/bin/sh
# Runs a command in a private mount namespace whose platform CA bundle also
# trusts a CA made here, so the library's own verification (which trusts
# only the platform store) accepts the loopback test server. SWL_TEST_CERTS
# names a directory with server.pem/.key (IP 127.0.0.1, signed by that CA)
# and other.pem/.key (IP 127.0.0.1, signed by a CA nobody trusts).
# Needs root for the namespace; exits 77 (skipped) without it.
set -eu
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: a private mount namespace needs root" >&2
    exit 77
fi
bundle=/etc/ssl/certs/ca-certificates.crt
dir=$(mktemp -d /tmp/swl-transport-certs.XXXXXX)
trap 'rm -rf "$dir"' EXIT INT TERM

ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
make_ca() { # name
    openssl req -x509 $ec -keyout "$dir/$1-ca.key" -out "$dir/$1-ca.pem" -days 2 \
        -subj "/CN=swl transport $1 test CA" 2>/dev/null
}
make_leaf() { # name ca
    openssl req $ec -keyout "$dir/$1.key" -out "$dir/$1.csr" -subj "/CN=127.0.0.1" 2>/dev/null
    printf '%s\n' "subjectAltName=IP:127.0.0.1" "basicConstraints=critical,CA:FALSE" \
        "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth" >"$dir/$1.ext"
    openssl x509 -req -in "$dir/$1.csr" -CA "$dir/$2-ca.pem" -CAkey "$dir/$2-ca.key" \
        -CAcreateserial -days 2 -extfile "$dir/$1.ext" -out "$dir/$1.pem" 2>/dev/null
}
make_ca trusted
make_ca untrusted
make_leaf server trusted
make_leaf other untrusted
cat "$bundle" "$dir/trusted-ca.pem" >"$dir/bundle.crt"

export SWL_TEST_CERTS="$dir"
unshare -m sh -c 'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && "$@"' \
    "$dir/bundle.crt" "$@"
