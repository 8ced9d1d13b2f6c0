#!/usr/bin/env bash
# Start-up to the first painted frame under a private Xvfb (no window manager): the
# installer against the floor program, bare and with one line of text. The three are
# started in turn, runs times each, so that a busy machine weighs on all of them alike.
# Beside the time to the first frame it prints the processor time spent by then, which a
# busy machine stretches less, and the resident memory then.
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

# One start: its time, processor time and resident memory on one line.
start() {
    "$probe" 1 300 2 0094D8 "$@" | awk '/^median/ {t = $2} /^processor/ {p = $3} /^resident/ {r = $3}
        END {print t, p, r}'
}

for what in installer floor text; do : > "$work/$what"; done
start "$installer" > /dev/null # warms the file cache
start "$floor" > /dev/null
for _ in $(seq "$runs"); do
    start "$floor" >> "$work/floor"
    start "$floor" text >> "$work/text"
    start "$installer" >> "$work/installer"
done

# The median of one column (1 time, 2 processor time, 3 resident memory) of a program's starts.
median() { awk -v c="$2" '{print $c}' "$work/$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
floor_ms=$(median floor 1)
text_ms=$(median text 1)
installer_ms=$(median installer 1)

echo "start-up to first paint, median of $runs starts each (time, processor time, resident memory):"
for what in installer floor text; do
    case $what in
    installer) name="installer             " ;;
    floor) name="floor window          " ;;
    text) name="floor window with text" ;;
    esac
    echo "  $name  $(median $what 1) ms  $(median $what 2) ms  $(median $what 3) MB"
done
awk -v a="$installer_ms" -v b="$floor_ms" -v c="$text_ms" 'BEGIN {
    printf "ratio installer / floor: %.2f (goal: at most 1.20)\n", a / b
    printf "ratio installer / floor with text: %.2f\n", a / c }'
