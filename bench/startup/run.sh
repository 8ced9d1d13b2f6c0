#!/usr/bin/env bash
# Start-up to the first painted frame under a private Xvfb (no window manager): the
# installer against the floor program, bare and with one line of text. The three are
# started in turn, runs times each, so that a busy machine weighs on all of them alike.
#   run.sh <startup_first_paint> <kv_installer> <startup_floor_window> [runs]
set -euo pipefail
probe=$1 installer=$2 floor=$3 runs=${4:-21}

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$work/display" 2> /dev/null &
xvfb=$!
trap 'kill $xvfb 2> /dev/null; wait $xvfb 2> /dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$work/display")
# The number can be out before the server takes connections, on a busy machine.
for _ in $(seq 100); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done

# The installer's home already holds its settings file after the first start, as it
# would for a user; the warm-up start writes it.
export HOME=$work/home
mkdir -p "$HOME"

start() { "$probe" 1 300 2 0094D8 "$@" | awk '/^median/ {print $2}'; }

for what in installer floor text; do : > "$work/$what"; done
start "$installer" > /dev/null # warms the file cache
start "$floor" > /dev/null
for _ in $(seq "$runs"); do
    start "$floor" >> "$work/floor"
    start "$floor" text >> "$work/text"
    start "$installer" >> "$work/installer"
done

median() { sort -n "$work/$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
floor_ms=$(median floor)
text_ms=$(median text)
installer_ms=$(median installer)

echo "start-up to first paint, median of $runs starts each:"
echo "  installer               $installer_ms ms"
echo "  floor window            $floor_ms ms"
echo "  floor window with text  $text_ms ms"
awk -v a="$installer_ms" -v b="$floor_ms" -v c="$text_ms" 'BEGIN {
    printf "ratio installer / floor: %.2f (goal: at most 1.30)\n", a / b
    printf "ratio installer / floor with text: %.2f\n", a / c }'
