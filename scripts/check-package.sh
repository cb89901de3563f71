#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh builds: its contents, the programs run from
# the package unpacked into a temporary root, the manual pages and the bash completion as
# installed, lintian, desktop-file-validate and appstreamcli. Ends with "N passed, N failed" and
# fails when any check failed.
#   scripts/check-package.sh [PACKAGE.deb]     (default: the one in build-package/)
set -uo pipefail
cd "$(dirname "$0")/.."
deb=${1:-$(ls build-package/k40-device-manager_*_"$(dpkg --print-architecture)".deb 2>/dev/null | tail -n 1)}
[ -f "$deb" ] || { echo "check-package: no package (run scripts/package.sh first)" >&2; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export K40_CONFIG_DIR="$root/config"  # never the user's settings

passed=0
failed=0
check() {  # check NAME COMMAND...: runs COMMAND, counts and reports it
    local name=$1 output
    shift
    if output=$("$@" 2>&1); then
        passed=$((passed + 1))
        echo "ok    $name"
    else
        failed=$((failed + 1))
        echo "FAIL  $name"
        [ -n "$output" ] && printf '%s\n' "$output" | sed 's/^/      /'
    fi
}
contains() { grep -qF -- "$2" <<<"$1" || { echo "missing: $2"; printf '%s\n' "$1"; return 1; }; }
# A PNG's width and height from its header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $3*256+$4 "x" $7*256+$8}'; }

echo "== $deb"
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
expected=(
    ./usr/bin/k40-device-manager ./usr/bin/k40ctl ./usr/bin/k40-printer-sim
    ./usr/share/applications/k40-device-manager.desktop
    ./usr/share/metainfo/com.corvane.K40DeviceManager.metainfo.xml
    ./usr/share/icons/hicolor/scalable/apps/k40-device-manager.svg
    ./usr/share/man/man1/k40-device-manager.1.gz ./usr/share/man/man1/k40ctl.1.gz
    ./usr/share/man/man1/k40-printer-sim.1.gz
    ./usr/share/bash-completion/completions/k40ctl ./usr/share/zsh/vendor-completions/_k40ctl
    ./usr/share/fish/vendor_completions.d/k40ctl.fish
    ./usr/share/doc/k40-device-manager/copyright ./usr/share/doc/k40-device-manager/changelog.gz
)
read -r -a sizes <dist/icons/sizes
for size in "${sizes[@]}"; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/k40-device-manager.png")
done
for file in "${expected[@]}"; do
    check "contains ${file#./}" contains "$listing" "$file"
done
check "depends on the Qt libraries it links and the platform plugins" bash -c \
    'deps=$(dpkg-deb -f "$1" Depends); grep -q libqt6widgets6 <<<"$deps" && grep -q qt6-qpa-plugins <<<"$deps" || { echo "$deps"; exit 1; }' _ "$deb"
check "depends on libqrencode4 (the printed record's QR code)" bash -c \
    'deps=$(dpkg-deb -f "$1" Depends); grep -q libqrencode4 <<<"$deps" || { echo "$deps"; exit 1; }' _ "$deb"

dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
for size in "${sizes[@]}"; do
    check "icon ${size}x${size} is ${size} by ${size} pixels" \
        test "$(png_size "$root/usr/share/icons/hicolor/${size}x${size}/apps/k40-device-manager.png")" = "${size}x${size}"
done
check "k40ctl --version" bash -c '[[ $("$1" --version) == "k40ctl $2 "* ]]' _ "$bin/k40ctl" "$version"
check "k40ctl --simulate print --text x" bash -c \
    'out=$("$1" --simulate print --text x) && [[ $out == "Printed 1 bytes" ]] || { echo "$out"; exit 1; }' _ "$bin/k40ctl"
check "k40-device-manager --version" bash -c \
    'out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$1" --version) && [[ $out == *"$2"* ]] || { echo "$out"; exit 1; }' \
    _ "$bin/k40-device-manager" "$version"
check "k40-printer-sim --help" bash -c '"$1" --help | grep -q "^Usage: k40-printer-sim"' _ "$bin/k40-printer-sim"

for page in k40ctl k40-device-manager k40-printer-sim; do
    check "man $page: formats without warnings" bash -c \
        'out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$1" 2>&1 >/dev/null); [ -z "$out" ] || { echo "$out"; exit 1; }' \
        _ "$root/usr/share/man/man1/$page.1.gz"
done
for page in k40ctl k40-device-manager k40-printer-sim; do
    check "man $page: footer names the version" bash -c \
        'foot=$(zcat "$1" | grep "^\.TH"); [[ $foot == *"\"K40 Device Manager $2\""* ]] || { echo "$foot"; exit 1; }' \
        _ "$root/usr/share/man/man1/$page.1.gz" "$version"
done
check "programs carry no .comment section" bash -c \
    'for f in "$1"/*; do ! readelf -S "$f" | grep -q "\.comment" || { echo "$f"; exit 1; }; done' _ "$bin"
check "maintainer is a real address" bash -c \
    'm=$(dpkg-deb -f "$1" Maintainer); [[ $m == *@* && $m != *@example.com* ]] || { echo "$m"; exit 1; }' _ "$deb"
check "the build date is the source date (SOURCE_DATE_EPOCH)" bash -c \
    'want=$(LC_ALL=C date -u -d "@${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}" "+%b %e %Y %H:%M:%S")
     out=$("$1" --version); [[ $out == *"(built $want)"* ]] || { echo "$out, want $want"; exit 1; }' _ "$bin/k40ctl"
check "man k40ctl: every command, exit status, files, environment" bash -c \
    'page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$1" 2>/dev/null | col -b)
     for text in "dukpt inject" "msr read" "build-res" "completion" "--port DEVICE" "EXIT STATUS" \
                 "FILES" "ENVIRONMENT" "K40_CONFIG_DIR" "K40DeviceManager.ini" "ID_MM_DEVICE_IGNORE"; do
         grep -qF -- "$text" <<<"$page" || { echo "missing: $text"; exit 1; }
     done' _ "$root/usr/share/man/man1/k40ctl.1.gz"

check "bash completion of the unpacked k40ctl" bash -c \
    'source "$1/usr/share/bash-completion/completions/k40ctl"
     COMP_WORDS=(k40ctl dukpt i); COMP_CWORD=2; _k40ctl
     [[ " ${COMPREPLY[*]} " == *" inject "* ]] || { echo "got: ${COMPREPLY[*]}"; exit 1; }' _ "$root"
check "desktop-file-validate" desktop-file-validate \
    "$root/usr/share/applications/k40-device-manager.desktop"
check "appstreamcli validate" appstreamcli validate --no-net \
    "$root/usr/share/metainfo/com.corvane.K40DeviceManager.metainfo.xml"
check "lintian: no error" lintian --fail-on error --tag-display-limit 0 "$deb"
check "lintian: the system's own misspellings overridden, each override used" bash -c \
    'out=$(lintian -I --tag-display-limit 0 "$1" 2>&1 | grep -E "spelling-error|unused-override")
     [ -z "$out" ] || { echo "$out"; exit 1; }' _ "$deb"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
