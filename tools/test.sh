#!/usr/bin/env bash
# Sets everything up, builds the installer with its tests and runs every test
# under a private X server. Ends with CTest's summary.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
modules=$("$here/tools/setup.sh" test | tail -n 1)
build=$here/build-test
cmake -S "$here" -B "$build" -DJUCE_MODULES_DIR="$modules" -DKV_BUILD_TESTS=ON > /dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$(nproc)"
