#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest.
#   scripts/test.sh              the normal build, in build/
#   scripts/test.sh --sanitize   with the address and undefined-behaviour sanitizers, in build-sanitize/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup-debian.sh

dir=build
# The demo builds into the same folder without the tests: ask for them.
options=(-DQUINDO_BUILD_TESTS=ON -DQUINDO_BUILD_BENCH=ON)
if [[ "${1:-}" == "--sanitize" ]]; then
    dir=build-sanitize
    # Unoptimised with line tables only: it builds much faster, and the
    # sanitizers' reports still name files and lines.
    options=(-DQUINDO_SANITIZE=ON -DQUINDO_BUILD_TESTS=ON -DQUINDO_BUILD_BENCH=OFF
             -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g1")
fi

bash scripts/build.sh "$dir" "${options[@]}"
bash scripts/fetch-ipdb.sh "$dir/app"
export QTWEBENGINE_DISABLE_SANDBOX=1
ctest --test-dir "$dir" --output-on-failure -j 2
