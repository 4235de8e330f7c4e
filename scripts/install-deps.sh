#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the simulator and the
# demo need. Safe to run again; skips apt when everything is present.
set -euo pipefail
source "$(dirname "$0")/apt-packages.sh"
packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libcurl4-openssl-dev libnl-3-dev libnl-route-3-dev libssl-dev openssl
  libxml2-dev libcpp-httplib-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  default-jdk-headless junit5 libpicocli-java
  iproute2 iputils-ping fping curl ca-certificates util-linux libcap2-bin procps
  python3 man-db vde-switch vde-wirefilter libvdeplug2 nftables
)
install_missing --update "${packages[@]}"

# The Ansible collection's tests: Debian's ansible-core and what its
# ansible-test sanity and units run on (Debian's own python3), netcat for the
# SSH ProxyCommand into a site's namespace, and sshd for the site hosts. The
# package would start the machine's own sshd; policy-rc.d (a file Debian's
# invoke-rc.d and deb-systemd-invoke read) forbids that while it installs,
# since the tests run sshd only inside their sites' namespaces.
ansible_packages=(
  ansible-core python3-voluptuous python3-yaml python3-jinja2 pycodestyle pylint yamllint
  python3-pytest python3-pytest-xdist python3-pytest-forked python3-venv
  openssh-client openssh-server netcat-openbsd
)
policy=/usr/sbin/policy-rc.d
if [ "$(id -u)" -eq 0 ] && [ ! -e "$policy" ] &&
  ! dpkg-query -W -f='${Status}' openssh-server 2>/dev/null | grep -q "install ok installed"; then
  printf '#!/bin/sh\nexit 101\n' >"$policy"
  chmod 755 "$policy"
  trap 'rm -f "$policy"' EXIT
fi
install_missing "${ansible_packages[@]}"
