#!/usr/bin/env bash
# Installs what is missing, builds, starts the local stand-in service and
# runs the client against it: the login window opens with the stand-in's
# demo account filled in (its password is demo123). Without a display it
# runs under a virtual one, signs in, saves a picture of the workbench to
# build/demo-screenshot.png and stops.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup-debian.sh
bash scripts/build.sh build -DQUINDO_BUILD_TESTS=OFF -DQUINDO_BUILD_BENCH=OFF
bash scripts/fetch-ipdb.sh build/app

port=${QUINDO_STANDIN_PORT:-8765}
python3 tools/standin/standin.py --port "$port" --quiet &
standin=$!
trap 'kill $standin 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    python3 - "$port" <<'PY' && break
import sys, urllib.request
try:
    urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/health", timeout=0.2)
except Exception:
    sys.exit(1)
PY
    sleep 0.1
done

base="http://127.0.0.1:$port"
data=$(mktemp -d)
args=(--demo "$base" --account demo --install-dir "$data" --db-dir "$data")
if [[ -n "${DISPLAY:-}" ]]; then
    build/app/quindo "${args[@]}"
else
    export QTWEBENGINE_DISABLE_SANDBOX=1
    export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"
    echo demo123 | xvfb-run -a -s "-screen 0 1280x800x24" \
        build/app/quindo "${args[@]}" --password-stdin --screenshot build/demo-screenshot.png
fi
