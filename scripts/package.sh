#!/usr/bin/env bash
# Builds the Debian package of the client: package.sh [build-dir]
# The build folder (default build-package) is configured for a release
# without tests; the IP database is fetched into it first (see
# fetch-ipdb.sh), and the .deb lands in the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-package}
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUINDO_BUILD_TESTS=OFF -DQUINDO_BUILD_BENCH=OFF "${@:2}" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target quindo
bash "$root/scripts/fetch-ipdb.sh" "$dir/app" || true
(cd "$dir" && cpack -G DEB)
ls "$dir"/quindo_*.deb
