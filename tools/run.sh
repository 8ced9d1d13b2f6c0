#!/usr/bin/env bash
# Sets everything up, builds the installer and starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
modules=$("$here/tools/setup.sh" build | tail -n 1)
cmake -S "$here" -B "$here/build" -DJUCE_MODULES_DIR="$modules" -DKV_BUILD_TESTS=OFF > /dev/null
cmake --build "$here/build" -j "$(nproc)" --target kv_installer
exec "$here/build/kv_installer"
