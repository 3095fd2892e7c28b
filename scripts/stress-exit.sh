#!/usr/bin/env bash
# Signs in against the stand-in and quits, many times, while busy loops keep
# the CPU loaded, and counts the runs that did not end normally. Teardown
# faults that an idle machine hides show up here.
#   scripts/stress-exit.sh [runs] [busy-loops] [build-dir]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-20}
loops=${2:-6}
build=${3:-$root/build}
client=$build/app/quindo
[[ -x $client ]] || { echo "no client at $client; build first" >&2; exit 2; }

export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"

work=$(mktemp -d)
busy=()
cleanup() {
    for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null; done
    [[ -n ${standin:-} ]] && kill "$standin" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

python3 "$root/tools/standin/standin.py" --port 0 --quiet > "$work/standin.out" &
standin=$!
for _ in $(seq 100); do
    port=$(sed -n 's#.*127.0.0.1:\([0-9]*\).*#\1#p' "$work/standin.out")
    [[ -n $port ]] && break
    sleep 0.1
done
[[ -n ${port:-} ]] || { echo "the stand-in did not start" >&2; exit 2; }

for _ in $(seq "$loops"); do (while :; do :; done) & busy+=($!); done

bad=0
for run in $(seq "$runs"); do
    data=$work/run$run
    mkdir -p "$data"
    echo demo123 | timeout 90 "$client" --demo "http://127.0.0.1:$port" --account demo \
        --install-dir "$data" --db-dir "$data" --password-stdin --screenshot "$data/shot.png" \
        > "$data/out" 2>&1
    code=$?
    if [[ $code -ne 0 ]] || ! grep -q "screenshot saved" "$data/out"; then
        bad=$((bad + 1))
        echo "run $run: exit $code"
        grep -E "corrupt|double|Segmentation|AddressSanitizer|ERROR|abort" "$data/out" | head -3
    fi
done
echo "$((runs - bad)) passed, $bad failed"
[[ $bad -eq 0 ]]
