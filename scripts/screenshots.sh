#!/usr/bin/env bash
# Saves a picture of every window of the client in the states that matter
# (login window, keyboard, menus, tray and balloon, conversation prompt, tip
# cards, popups, capture toolbar, upload dialog) at 1x and 2x, under a
# virtual display with a tray host, into build/screenshots/1x and
# build/screenshots/2x, with INDEX.md saying what each picture shows. The alerts are then photographed again in the real
# client signed in to the stand-in (whole screen, "signed-in-*" pictures).
#
#   bash scripts/screenshots.sh [display number, default 94]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

display=":${1:-94}"
build=${QUINDO_BUILD_DIR:-build}
if [[ ! -x "$build/tests/gallery/quindo_gallery" ]]; then
    [[ -f "$build/CMakeCache.txt" ]] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINDO_BUILD_TESTS=ON >/dev/null
    cmake --build "$build" -j 2 --target quindo_gallery quindo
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

# The signed-in client: the stand-in's workbench raises the alerts one
# after another ("?tour=alerts", a step every 4 s from 6 s after it loaded, clear of
# the sign-in notice that comes 3 s after the binding).
python3 tools/standin/standin.py --port 0 --quiet > "$shots/standin.out" &
pids+=($!)
for _ in $(seq 100); do
    port=$(sed -n 's#.*127.0.0.1:\([0-9]*\).*#\1#p' "$shots/standin.out")
    [[ -n $port ]] && break
    sleep 0.1
done
base="http://127.0.0.1:$port"
python3 - "$base" <<'PY'
import json, sys, urllib.request
request = urllib.request.Request(sys.argv[1] + "/__standin/login", method="POST",
                                 data=json.dumps({"workbench": "/workbench.html?tour=alerts"}).encode(),
                                 headers={"Content-Type": "application/json"})
urllib.request.urlopen(request, timeout=5).read()
PY
export QTWEBENGINE_DISABLE_SANDBOX=1
tour=(balloon tray-flashing-for-new-messages tip-card-waiting confirmation-over-workbench message-popup-over-workbench)
# The 2x pass gets a screen of twice the size, as a 2x desktop has, with a
# tray host of its own.
big=":$(( ${display#:} + 1 ))"
Xvfb "$big" -screen 0 2560x1600x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1
DISPLAY=$big trayer --edge top --align right --widthtype request --height 48 --transparent false --tint 0x303030 >/dev/null 2>&1 &
pids+=($!)
sleep 1
for scale in 1 2; do
    data=$(mktemp -d)
    [[ $scale == 2 ]] && export DISPLAY=$big
    echo demo123 | QT_SCALE_FACTOR=$scale "$build/app/quindo" --demo "$base" --account demo --password-stdin \
        --install-dir "$data" --db-dir "$data" --report-start > "$data/out" 2>/dev/null &
    client=$!
    for _ in $(seq 300); do
        grep -q workbench-bound "$data/out" && break
        sleep 0.1
    done
    # Each step's picture 2.5 s after it, counted from the binding (the
    # page loaded a moment before it).
    sleep 7.5
    for index in "${!tour[@]}"; do
        "$build/tests/gallery/quindo_gallery" --grab-screen "$shots/${scale}x/$((22 + index))-signed-in-${tour[$index]}.png"
        sleep 4
    done
    kill "$client" 2>/dev/null || true
    wait "$client" 2>/dev/null || true
    rm -rf "$data"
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
| 22-signed-in-balloon | the whole screen with the signed-in client: a visitor's balloon from the tray |
| 23-signed-in-tray-flashing-for-new-messages | a web and a WeChat message with the window in front: the tray icon at the top right flashes (its picture alternates between the client's and the source's letter); the conversation prompt itself is in 14 |
| 24-signed-in-tip-card-waiting | the waiting tip card in the corner, clear of the main window |
| 25-signed-in-confirmation-over-workbench | a confirmation from the page over the workbench |
| 26-signed-in-message-popup-over-workbench | a message popup from the page, centred over the workbench |
| 27-capture-toolbar | the capture's toolbar: the four tools, pixelate, undo/redo, save, leave and send, with drawn icons sharp at 2x |
| 28-upload-dialog-empty | the upload dialog "文件传送" with its hints |
| 29-upload-dialog-file-chosen | the same with a long file name chosen |
| 30-file-chooser-chinese-sizes-and-dates | the upload dialog's file chooser: sizes ("字节", "KB", "MB") and dates in the client's Chinese, whatever the desktop's language |
| 31-notice-close-area-at-rest | the notice popup with its close area at rest |
| 32-notice-close-picture-under-pointer | the same with the pointer on the close area: the close picture shows |
INDEX
echo "pictures in $shots (see $shots/INDEX.md)"
