#!/usr/bin/env bash
# Faults where agents live, against a client signed in to the stand-in: the
# workbench page's renderer killed, the service stopped and started again,
# the session locked and unlocked, the machine put to sleep and woken (on a
# private bus with a logind and a screen saver of the script's own). Then
# checks that the client is alive, the page came back bound each time, the
# presence is online again, and the store is whole with no rows lost.
# Prints a one-line tally.
#   scripts/stress-faults.sh [--short] [build-dir]
# --short: 6 kills instead of 20 and outages of 1-6 s instead of 5-30 s.
# Kills are 31 s apart: the client gives a page up after 3 endings in a
# minute, which is what it should do.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
short=0
if [[ ${1:-} == --short ]]; then short=1; shift; fi
build=${1:-$root/build}
client=$build/app/quindo
desktop=$build/tests/platform/quindo_fakedesktop
[[ -x $client ]] || { echo "no client at $client; build first" >&2; exit 2; }
[[ -x $desktop ]] || { echo "no $desktop; build with -DQUINDO_BUILD_TESTS=ON" >&2; exit 2; }
command -v dbus-daemon > /dev/null || { echo "no dbus-daemon" >&2; exit 2; }

kills=20 outages=(5 8 10 12 15 18 20 25 28 30) gap=31
if [[ $short -eq 1 ]]; then kills=6 outages=(1 2 3 4 5 6 1 2 3 4); fi

export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"

work=$(mktemp -d)
pids=()
cleanup() {
    exec 7>&- 2>/dev/null
    [[ -n ${clientpid:-} ]] && kill "$clientpid" 2>/dev/null
    [[ -n ${standin:-} ]] && kill "$standin" 2>/dev/null
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

now_ms() { date +%s%3N; }
# wait_for FILE PATTERN COUNT TIMEOUT-S: until FILE holds COUNT lines matching.
wait_for() {
    local deadline=$(( $(now_ms) + $4 * 1000 ))
    while (( $(grep -c -- "$2" "$1" 2>/dev/null || true) < $3 )); do
        (( $(now_ms) > deadline )) && return 1
        sleep 0.05
    done
}
last_presence() { grep '^presence ' "$work/client.out" | tail -1 | cut -d' ' -f2; }
wait_presence() {
    local deadline=$(( $(now_ms) + $2 * 1000 ))
    until [[ $(last_presence) == "$1" ]]; do
        (( $(now_ms) > deadline )) && return 1
        sleep 0.05
    done
}
start_standin() {
    python3 "$root/tools/standin/standin.py" --port "${port:-0}" --quiet > "$work/standin.out" 2>/dev/null &
    standin=$!
    for _ in $(seq 100); do
        grep -q listening "$work/standin.out" && break
        sleep 0.1
    done
    port=$(sed -n 's#.*127.0.0.1:\([0-9]*\).*#\1#p' "$work/standin.out")
}
descendants() {
    local list=$1 next
    for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do list="$list $(descendants "$child")"; done
    echo "$list"
}
kill_renderers() {
    local n=0
    for pid in $(descendants "$clientpid"); do
        if tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -q -- '--type=renderer'; then
            kill -9 "$pid" 2>/dev/null && n=$((n + 1))
        fi
    done
    echo "$n"
}
store() {
    python3 - "$work/data/ldb.dll" "$1" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], timeout=10)
if sys.argv[2] == "seed":
    db.executemany("INSERT INTO WbTel (a, b, c, d, e, MC, MI) VALUES (?, ?, 0, 0, ?, 'stress', 0)",
                   [(i, "1380000%04d" % i, "fault script") for i in range(200)])
    db.commit()
elif sys.argv[2] == "rows":
    print(db.execute("SELECT count(*) FROM WbTel WHERE MC = 'stress'").fetchone()[0])
else:
    print(db.execute("PRAGMA integrity_check").fetchone()[0])
PY
}

# The private bus, its logind and screen saver.
# No service activation on it: the client finds no notifier or keyring
# there and uses its own balloons, as on a bare desktop.
cat > "$work/bus.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=1 > "$work/bus.out" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/bus.out ]] && break; sleep 0.05; done
bus=$(head -1 "$work/bus.out")
mkfifo "$work/desktop.in"
"$desktop" "$bus" < "$work/desktop.in" > "$work/desktop.out" 2>&1 &
pids+=($!)
exec 7> "$work/desktop.in"
wait_for "$work/desktop.out" ready 1 10 || { echo "the fake desktop did not start" >&2; exit 2; }
send() { echo "$1" >&7; }

start_standin
[[ -n ${port:-} ]] || { echo "the stand-in did not start" >&2; exit 2; }

mkdir -p "$work/data"
echo demo123 | DBUS_SESSION_BUS_ADDRESS=$bus DBUS_SYSTEM_BUS_ADDRESS=$bus "$client" \
    --demo "http://127.0.0.1:$port" --account demo --install-dir "$work/data" --db-dir "$work/data" \
    --password-stdin --report-state > "$work/client.out" 2>&1 &
clientpid=$!
wait_for "$work/client.out" '^workbench-bound' 1 90 || { echo "the client did not sign in" >&2; tail "$work/client.out" >&2; exit 1; }
wait_presence 1 10
store seed
rows_before=$(store rows)

back=0 slow=0 max_back=0 outs=0 max_out=0 out_down=0 locks=0 sleeps=0 recovered=0
outage=0
for round in $(seq "$kills"); do
    started=$(now_ms)
    # The page's renderer.
    recovered=$((recovered + 1))
    t0=$(now_ms)
    [[ $(kill_renderers) -gt 0 ]] || echo "round $round: no renderer to kill"
    if wait_for "$work/client.out" '^page-recovered' "$recovered" 5; then
        back=$((back + 1)); took=$(( $(now_ms) - t0 )); (( took > max_back )) && max_back=$took
    else
        slow=$((slow + 1)); echo "round $round: page not back within 5 s"
        wait_for "$work/client.out" '^page-recovered' "$recovered" 30 || recovered=$(grep -c '^page-recovered' "$work/client.out")
    fi
    # The service away and back.
    if (( outage < ${#outages[@]} )); then
        downs=$(grep -c '^network down' "$work/client.out"); ups=$(grep -c '^network up' "$work/client.out")
        kill "$standin"; wait "$standin" 2>/dev/null
        sleep "${outages[$outage]}"
        wait_for "$work/client.out" '^network down' $((downs + 1)) 5 && out_down=$((out_down + 1))
        start_standin
        t0=$(now_ms)
        if wait_for "$work/client.out" '^network up' $((ups + 1)) 5; then
            outs=$((outs + 1)); took=$(( $(now_ms) - t0 )); (( took > max_out )) && max_out=$took
        else
            echo "round $round: not working again within 5 s of the service's return"
            wait_for "$work/client.out" '^network up' $((ups + 1)) 30
        fi
        outage=$((outage + 1))
    fi
    # Lock and unlock, sleep and wake.
    if (( locks < 10 )); then
        send lock; wait_presence 2 5 && { send unlock; wait_presence 1 5 && locks=$((locks + 1)); } || send unlock
    fi
    if (( sleeps < 10 )); then
        send sleep; wait_presence 2 5 && { send wake; wait_presence 1 5 && sleeps=$((sleeps + 1)); } || send wake
    fi
    # The rounds left without a kill do the rest, quickly.
    if (( round == kills )); then
        while (( outage < ${#outages[@]} || locks < 10 || sleeps < 10 )); do
            if (( outage < ${#outages[@]} )); then
                downs=$(grep -c '^network down' "$work/client.out"); ups=$(grep -c '^network up' "$work/client.out")
                kill "$standin"; wait "$standin" 2>/dev/null; sleep "${outages[$outage]}"
                wait_for "$work/client.out" '^network down' $((downs + 1)) 5 && out_down=$((out_down + 1))
                start_standin; t0=$(now_ms)
                if wait_for "$work/client.out" '^network up' $((ups + 1)) 5; then
                    outs=$((outs + 1)); took=$(( $(now_ms) - t0 )); (( took > max_out )) && max_out=$took
                fi
                outage=$((outage + 1))
            fi
            (( locks < 10 )) && { send lock; wait_presence 2 5 && { send unlock; wait_presence 1 5 && locks=$((locks + 1)); }; }
            (( sleeps < 10 )) && { send sleep; wait_presence 2 5 && { send wake; wait_presence 1 5 && sleeps=$((sleeps + 1)); }; }
        done
        break
    fi
    # Endings more often than twice a minute are given up on purpose.
    left=$(( gap * 1000 - ($(now_ms) - started) ))
    (( left > 0 )) && sleep "$(awk "BEGIN { print $left / 1000 }")"
done

sleep 3
alive=no; kill -0 "$clientpid" 2>/dev/null && alive=yes
presence=$(last_presence)
integrity=$(store check)
rows_after=$(store rows)
crashes=$(grep -cE 'Segmentation|AddressSanitizer|double free|Aborted' "$work/client.out")
ok=PASS
[[ $alive == yes && $back -eq $kills && $outs -eq ${#outages[@]} && $out_down -eq ${#outages[@]} && $locks -eq 10 \
   && $sleeps -eq 10 && $presence == 1 && $integrity == ok && $rows_after -eq $rows_before && $crashes -eq 0 ]] || ok=FAIL
echo "faults: renderer kills $back/$kills back within 5 s (slowest $max_back ms)," \
     "service outages $outs/${#outages[@]} working within 5 s of return (slowest $max_out ms, down shown $out_down)," \
     "locks $locks/10, sleeps $sleeps/10, presence $presence, client alive $alive," \
     "store $integrity, rows $rows_after/$rows_before: $ok"
[[ $ok == PASS ]]
