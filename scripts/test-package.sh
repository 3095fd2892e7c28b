#!/usr/bin/env bash
# Packs the client built in <build-dir>, unpacks the .deb into a temporary
# root and checks that it holds the program, its desktop entry, AppStream
# description and icons, that the distribution's checkers find no fault in
# them or in the package, and that the installed program starts:
# test-package.sh <build-dir>
set -euo pipefail
build=$(cd "${1:?usage: test-package.sh <build-dir>}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/quindo_*.deb)
# Whole outputs are read first: grep -q ending a pipe early would fail it.
info=$(dpkg-deb --info "$deb")
grep -q "Package: quindo" <<<"$info"
grep -q "Depends:.*libqt6" <<<"$info"
dpkg -x "$deb" "$work/root"

root="$work/root/usr"
test -x "$root/lib/quindo/quindo" || test -x "$root/lib64/quindo/quindo"
test -f "$root/lib/quindo/libquindo_browser.so" || test -f "$root/lib64/quindo/libquindo_browser.so"
grep -q "Depends:.*libqt6webengine" <<<"$info"
test -L "$root/bin/quindo"
test -f "$root/share/applications/quindo.desktop"
grep -q "^Exec=quindo" "$root/share/applications/quindo.desktop"
for size in 16 32 48 128 256; do
    test -f "$root/share/icons/hicolor/${size}x${size}/apps/quindo.png"
done
metainfo="$root/share/metainfo/invalid.quindo.client.metainfo.xml"
test -f "$metainfo"

# The distribution's own checks (scripts/setup-debian.sh installs them):
# the desktop entry and the AppStream description without a warning, the
# package without an error. lintian's warnings are listed, not failed on.
desktop=$(desktop-file-validate "$root/share/applications/quindo.desktop")
if [[ -n $desktop ]]; then
    echo "$desktop" >&2
    exit 1
fi
appstreamcli validate --no-net --explain "$metainfo"
appstreamcli validate-tree --no-net "$work/root"
lintian --fail-on error "$deb" || {
    echo "lintian found errors in $(basename "$deb")" >&2
    exit 1
}

# The installed program answers --help, and starts headless with its
# settings and store in a folder of its own, shows its window, loads the
# browser engine from beside itself and leaves.
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
help=$("$root/bin/quindo" --help)
grep -q -- "--install-dir" <<<"$help"
mkdir -p "$work/home"
started=$(HOME="$work/home" timeout 120 "$root/bin/quindo" --install-dir "$work/home" --db-dir "$work/home" \
    --report-start --screenshot "$work/start.png")
grep -q "window-painted" <<<"$started"
grep -q "screenshot saved" <<<"$started"
test -s "$work/start.png"
test -f "$work/home/ldb.dll"
echo "package ok: $(basename "$deb")"
