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
