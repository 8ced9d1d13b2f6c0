#!/usr/bin/env bash
# What a window left alone costs: the installer and the floor program side by side, each on an
# X server of its own with openbox, measured over the same seconds. Wakeups are the main thread's
# voluntary and involuntary context switches, and those of all the X server's threads.
#   run.sh <kv_installer> <startup_floor_window> [seconds]
set -euo pipefail
installer=$1 floor=$2 seconds=${3:-20}

work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done; wait 2> /dev/null; rm -rf "$work"' EXIT

# Starts an X server, openbox and the program; leaves the server's and the program's ids in $work/<name>.
start() {
    local name=$1 program=$2
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$work/$name.display" 2> /dev/null &
    local server=$!
    pids+=("$server")
    for _ in $(seq 100); do [ -s "$work/$name.display" ] && break; sleep 0.1; done
    local display=:$(head -n 1 "$work/$name.display")
    for _ in $(seq 100); do DISPLAY=$display xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done
    mkdir -p "$work/$name.home"
    DISPLAY=$display HOME=$work/$name.home openbox --sm-disable > /dev/null 2>&1 &
    pids+=("$!")
    for _ in $(seq 100); do
        DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id" && break
        sleep 0.1
    done
    DISPLAY=$display HOME=$work/$name.home "$program" > /dev/null 2>&1 &
    local app=$!
    pids+=("$app")
    DISPLAY=$display timeout 90 xdotool search --sync --onlyvisible --pid "$app" > /dev/null ||
        { echo "$name: no window shown" >&2; exit 1; }
    echo "$server $app" > "$work/$name.ids"
}

switches() { awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }' "$@"; }
# Of those, the ones the thread asked for by waiting; the rest are the scheduler's, which a busy
# machine adds to.
waits() { awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }' "$@"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# One line of figures: main-thread wakeups, CPU ticks, X server wakeups, main-thread waits.
sample() {
    local server app
    read -r server app < "$work/$1.ids"
    echo "$(switches "/proc/$app/task/$app/status") $(cpu_ticks "$app") $(switches /proc/"$server"/task/*/status)" \
        "$(waits "/proc/$app/task/$app/status")"
}

start floor "$floor"
start installer "$installer"
sleep 5 # both settle: first paints, the window manager's frame, the centring
floor_before=$(sample floor)
installer_before=$(sample installer)
sleep "$seconds"
floor_after=$(sample floor)
installer_after=$(sample installer)

ticks=$(getconf CLK_TCK)
echo "idle, $seconds s side by side       floor window   installer"
awk -v s="$seconds" -v t="$ticks" -v fb="$floor_before" -v fa="$floor_after" \
    -v ib="$installer_before" -v ia="$installer_after" 'BEGIN {
    split(fb, f0); split(fa, f1); split(ib, i0); split(ia, i1)
    printf "main-thread wakeups /s          %8.1f   %9.1f\n", (f1[1] - f0[1]) / s, (i1[1] - i0[1]) / s
    printf "  of which its own waits /s    %8.1f   %9.1f\n", (f1[4] - f0[4]) / s, (i1[4] - i0[4]) / s
    printf "CPU ms/min                      %8.0f   %9.0f\n", (f1[2] - f0[2]) * 1000 / t * 60 / s, (i1[2] - i0[2]) * 1000 / t * 60 / s
    printf "X server wakeups /s             %8.1f   %9.1f\n", (f1[3] - f0[3]) / s, (i1[3] - i0[3]) / s
    printf "difference: %+.1f main-thread wakeups /s (goal: at most +3), %+.1f X server wakeups /s (goal: at most +1)\n",
        (i1[1] - i0[1] - f1[1] + f0[1]) / s, (i1[3] - i0[3] - f1[3] + f0[3]) / s }'
