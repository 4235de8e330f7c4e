#!/usr/bin/env bash
# The swlink.switch collection's unit tests and ansible-test sanity, offline, on Debian's
# ansible-core and Debian's own python3.
#
# ansible-test runs each test that has Python requirements in a virtual
# environment of its own and pip-installs pinned versions there, which needs
# the network. Here each such environment is made beforehand, at the path that
# ansible-test asks for, with the system's site packages (Debian's voluptuous,
# pylint, pycodestyle, yamllint, jinja2, PyYAML) and marked as made, so
# ansible-test uses it as it is.
#
# The collection is copied into a temporary folder outside any git work
# tree first (ansible-test lists a git tree's files with git), so that what
# ansible-test writes (tests/output) stays out of the source tree.
#
# Usage: sanity_test.sh COLLECTION_DIR [ansible-test sanity options]
set -euo pipefail
source_dir=$(cd "$1" && pwd)
shift
work=$(mktemp -d /tmp/swl-ansible-sanity-XXXXXX)
trap 'rm -rf "$work"' EXIT
collection=$work/ansible_collections/swlink/switch
mkdir -p "$collection"
(cd "$source_dir" && tar --exclude=./tests/output --exclude=__pycache__ -cf - .) | tar -C "$collection" -xf -
# Debian's python3 and ansible-test, not another Python found first on PATH.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
export HOME=$work/home ANSIBLE_HOME=$work/home/.ansible
mkdir -p "$HOME"
py=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')

if ! command -v ansible-test >/dev/null; then
  echo "sanity.sh: ansible-test missing (Debian's ansible-core); run scripts/install-deps.sh" >&2
  exit 77
fi

# Tests that need what no Debian package holds (antsibull-changelog) or a
# language the collection does not use.
skip=(--skip-test changelog --skip-test pslint --skip-test shellcheck)

cd "$collection"
# The unit tests of the JSON-line parsing first: quick, and what they show is
# the likelier fault.
ansible-test units --python "$py" --num-workers 2 --color no
out=$work/sanity.out
for _ in $(seq 1 20); do
  set +e
  ansible-test sanity --python "$py" "${skip[@]}" --color no "$@" >"$out" 2>&1
  rc=$?
  set -e
  venv=$(sed -n 's/^FATAL: Python [0-9.]* at "\(.*\)\/bin\/python" does not have pip available\.$/\1/p' "$out")
  if [ -z "$venv" ]; then
    cat "$out"
    exit "$rc"
  fi
  case "$venv" in "$HOME"/.ansible/test/venv/*) ;; *) echo "sanity.sh: unexpected path $venv" >&2; exit 1 ;; esac
  rm -rf "$venv"
  /usr/bin/python3 -m venv --system-site-packages --without-pip "$venv"
  echo '[]' >"$venv/meta.install.json"
  /usr/bin/python3 -c 'import yaml; print("true" if yaml.__with_libyaml__ else "false")' >"$venv/meta.yaml.json"
  touch "$venv/marker.txt"
done
echo "sanity.sh: ansible-test kept asking for environments" >&2
cat "$out"
exit 1
