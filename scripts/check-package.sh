#!/usr/bin/env bash
# Builds the Debian package and checks it as a Debian system would take it: lintian, the
# AppStream metadata, the desktop entry; then installs it with apt-get, finds the man pages,
# runs the installed programs and removes the package again (a quorlin package installed
# before is replaced, then removed). apt-get needs root: sudo is used when not root. Extra
# arguments go to cmake through scripts/package.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

deb=$(scripts/package.sh "$@" | tail -n 1)
echo "== package: $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'

echo "== recommends bash-completion, ships the examples"
# Read whole before grep looks (with pipefail, a grep that stops early would fail the writer).
recommends=$(dpkg-deb --field "$deb" Recommends)
grep -qw bash-completion <<<"$recommends"
contents=$(dpkg-deb --contents "$deb")
grep -q '/usr/share/doc/quorlin/examples/validator-41.txt$' <<<"$contents"

echo "== lintian"
lintian --fail-on error --display-info "$deb"

echo "== AppStream metadata and desktop entry"
tree=$(mktemp -d)
installed=0
cleanup() {
  rm -rf "$tree"
  if [ "$installed" -eq 1 ]; then
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get purge -y quorlin >/dev/null
  fi
}
trap cleanup EXIT
dpkg-deb --extract "$deb" "$tree"
appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.metainfo.xml
desktop-file-validate "$tree"/usr/share/applications/*.desktop

echo "== install"
# A minimal image may tell dpkg to leave man pages and documents out; ours are part of what is
# checked.
installed=1
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y \
  -o Dpkg::Options::=--path-include='/usr/share/man/man1/quorlin*' \
  -o Dpkg::Options::=--path-include='/usr/share/doc/quorlin/*' "$deb"
for program in quorlin quorlin-cli quorlin-sim; do
  man -w "$program"
done
/usr/bin/quorlin-cli --version
/usr/bin/quorlin --version
/usr/bin/quorlin-sim --help >/dev/null
# The device file man quorlin-sim names, from where the package puts it.
simulated=$(echo quit | /usr/bin/quorlin-sim \
  --device /usr/share/doc/quorlin/examples/validator-41.txt 2>&1)
grep -q 'device at address 41' <<<"$simulated"

echo "== Wireshark dissector"
# Where this Wireshark loads global Lua plugins from, and that it loads ours from there.
plugins=$(tshark -G folders 2>/dev/null | sed -n 's/^Global Lua Plugins:[[:space:]]*//p')
test -f "$plugins/quorlin-cctalk.lua"
tshark -G protocols 2>/dev/null | grep -q quorlin_cctalk

echo "== remove"
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get purge -y quorlin
installed=0
if [ -e /usr/bin/quorlin-cli ]; then
  echo "quorlin-cli is still there after the package was removed" >&2
  exit 1
fi
echo "package check passed: $deb"
