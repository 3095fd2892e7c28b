#!/usr/bin/env bash
# Saves a picture of every window of the client in the states that matter
# (login window, keyboard, menus, tray and balloon, conversation prompt, tip
# cards, popups) at 1x and 2x, under a virtual display with a tray host, into
# build/screenshots/1x and build/screenshots/2x, with INDEX.md saying what
# each picture shows.
#
#   bash scripts/screenshots.sh [display number, default 94]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

display=":${1:-94}"
build=${QUINDO_BUILD_DIR:-build}
if [[ ! -x "$build/tests/gallery/quindo_gallery" ]]; then
    [[ -f "$build/CMakeCache.txt" ]] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINDO_BUILD_TESTS=ON >/dev/null
    cmake --build "$build" -j 2 --target quindo_gallery
fi
for tool in Xvfb trayer; do
    command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (scripts/setup-debian.sh installs it)" >&2; exit 1; }
done

shots="$build/screenshots"
mkdir -p "$shots"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
    [[ -e /tmp/.X11-unix/X${display#:} ]] && break
    sleep 0.1
done
export DISPLAY=$display
# The tray host at the top right, where the notification area usually is.
trayer --edge top --align right --widthtype request --height 24 --transparent false --tint 0x303030 >/dev/null 2>&1 &
pids+=($!)
sleep 1

export QT_QPA_PLATFORM=xcb
for scale in 1 2; do
    rm -rf "$shots/${scale}x"
    QT_SCALE_FACTOR=$scale "$build/tests/gallery/quindo_gallery" "$shots/${scale}x"
done

cat > "$shots/INDEX.md" <<'INDEX'
# What each picture shows (1x/ and 2x/ hold the same pictures at both scales)

| Picture | Shows |
|---|---|
| 01-login-empty | fixed-size login window, no band under the sign-in button, password box's right edge lined up with the account box, the keyboard icon inside it, the start status as a dot with its word, focus in the empty account box |
| 02-login-account-filled-focus-in-password | with the account filled in, the focus is in the password box |
| 03-login-caps-lock-with-words-and-tooltip | the Caps Lock warning in words inside the password box, with its tooltip |
| 04-login-requesting-busy-long-account-elided | a sign-in under way: busy bar, and the account line cut short with "…" |
| 05-login-error-strip-focus-in-password | an error in the strip with the focus back in the password box (the strip goes as the agent retypes) |
| 06-login-after-10000-character-account-same-size | after a 10,000-character account and a sign-in attempt the window keeps its size |
| 07-keyboard-below-window-even-keys | the on-screen keyboard below the window, no wider than it, keys of one width in every row |
| 08-status-chooser-one-of-marks | the start-status chooser with one-of marks |
| 09-gear-menu-inside-window-separator | the gear menu opening inside the window, "配置初始化" set apart by a separator |
| 10-mode-menu-one-of-marks | the mode menu with one-of marks; the mode icon keeps its picture |
| 11-gear-tooltip | tooltips on the icons |
| 12-tray-menu-one-of-marks | tray menu: presence and "当前来消息时" choices with one-of marks |
| 13-tray-and-own-balloon-wrapping-address | the tray host with the client's icon and its own balloon (where no notification service runs), a long address wrapped at its separators |
| 14-prompt-whole-column-line-header-and-source-letters | conversation prompt: whole column line, the top band as a header, web, WeChat and other rows told apart by shape and letter |
| 15-tip-card-message | the fixed-text tip card |
| 16-tip-card-waiting-round-badge-visible-close-mark | the waiting card: round count badge, close mark in sight |
| 17-tip-card-wechat | the WeChat card |
| 18-message-popup-centred-first-button-default | the message popup centred over its owner, its first button the default |
| 19-message-popup-long-text-ellipsis | a long message ends in "…" (the whole text is its tooltip) |
| 20-confirmation-first-button-default | the confirmation popup, its first button the default |
| 21-gear-menu-repeat-and-summary-options | the two options agents asked for in the gear menu (off by default; one turned on here) |
INDEX
echo "pictures in $shots (see $shots/INDEX.md)"
