#!/usr/bin/env bash
# Fetches a Debian source package with `apt-get source` through a private apt set-up, so that the
# machine's own apt lists and sources stay as they are:
#   scripts/private-apt-source.sh <apt-folder> <destination> <package>=<version> [options...]
# The set-up (<apt-folder>, removed again afterwards) uses the machine's own archives as source
# archives: each `deb` line of its apt configuration becomes a `deb-src` line (one-line and
# deb822 files alike), so this works wherever apt does. The source is unpacked into
# <destination>. Further options go to `apt-get source` (--tar-only, --dsc-only). apt's output goes
# to standard output and error; fails when the source is not fetched.
set -euo pipefail
if [ $# -lt 3 ]; then
    echo "usage: private-apt-source.sh <apt-folder> <destination> <package>=<version> [options...]" >&2
    exit 2
fi
apt=$1
dest=$2
wanted=$3
shift 3

rm -rf "$apt"
mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$dest"
etc=$(apt-config shell d Dir::Etc/d | sed "s/^d='\(.*\)'$/\1/")
etc=${etc:-/etc/apt/}
for f in "$etc"sources.list "$etc"sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"
done >"$apt/sources.list"
for f in "$etc"sources.list.d/*.sources; do
    [ -f "$f" ] && sed -E 's/^Types:.*$/Types: deb-src/' "$f" >"$apt/sources.list.d/${f##*/}"
done
opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "APT::Sandbox::User=root")
# An archive without sources only warns here; a missing package fails the next step.
apt-get "${opts[@]}" -qq update || true
status=0
(cd "$dest" && apt-get "${opts[@]}" -qq source "$@" "$wanted") || status=$?
rm -rf "$apt"
exit $status
