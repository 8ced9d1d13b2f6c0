#!/usr/bin/env bash
# Sets everything up, builds the installer and starts it, as the desktop user.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

# Started through sudo, the installer would write its settings and install the plug-in
# into root's home, and the build would leave root's files in the user's checkout; so
# the whole run is handed back to the user who called sudo, with that user's home and
# the display it was started on. Set-up asks for sudo again only if packages are missing.
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    echo "run: continuing as $SUDO_USER, not as root"
    passed=()
    for name in DISPLAY XAUTHORITY KV_CACHE_DIR; do
        [ -n "${!name:-}" ] && passed+=("$name=${!name}")
    done
    exec sudo -u "$SUDO_USER" -H env "${passed[@]}" bash "$here/tools/run.sh" "$@"
fi

modules=$("$here/tools/setup.sh" build | tail -n 1)
cmake -S "$here" -B "$here/build" -DJUCE_MODULES_DIR="$modules" -DKV_BUILD_TESTS=OFF > /dev/null
cmake --build "$here/build" -j "$(nproc)" --target kv_installer
exec "$here/build/kv_installer"
