#!/usr/bin/env bash
# Drives the installer on a private X server with openbox, as a user would, and checks
# the files on disk, the links handed to the desktop and what the screen shows.
#
#   installer_e2e.sh <kv_installer> <artefact folder>
#
# Needs Xvfb, openbox, xdotool, xwininfo, xprop, ImageMagick's import and python3.
set -euo pipefail

app=$(realpath "$1")
artefacts=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artefacts"

work=$(mktemp -d)
servers=()
cleanup() {
    local pid
    for pid in "${servers[@]}"; do kill "$pid" 2> /dev/null || true; done
    for pid in "${servers[@]}"; do wait "$pid" 2> /dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [ -n "${DISPLAY:-}" ] && import -window root "$artefacts/failure.png" 2> /dev/null || true
    cp "$work/app.log" "$work/opened.txt" "$artefacts/" 2> /dev/null || true
    exit 1
}
step() { echo "-- $*"; }

# Polls a shell condition, evaluated afresh each time, for up to a minute (a sanitizer build
# on a busy machine can take many seconds to its first frame).
eventually() {
    local deadline=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$deadline" ]; do
        eval "$1" > /dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# An X server on a display number it picks itself, optionally with openbox on it.
start_x() {
    local with_wm=$1 numberfile=$work/display.$RANDOM
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$numberfile" 2> "$work/xvfb.log" &
    servers+=($!)
    eventually '[ -s "$numberfile" ]' || fail "Xvfb did not start"
    export DISPLAY=:$(head -n 1 "$numberfile")
    eventually xdpyinfo || fail "X server $DISPLAY does not answer"
    if [ "$with_wm" = wm ]; then
        openbox --sm-disable > "$work/openbox.log" 2>&1 &
        servers+=($!)
        eventually 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"
    fi
}

# The desktop's opener: records every link instead of opening it.
mkdir -p "$work/bin" "$work/home"
cat > "$work/bin/xdg-open" << EOF
#!/bin/sh
printf '%s\n' "\$1" >> "$work/opened.txt"
EOF
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH
export HOME=$work/home
touch "$work/opened.txt"

# ---- one running installer: its process, its window and the window's place -------------

app_pid=
win=
wx=0 wy=0 ww=0 wh=0

window_of() {
    xdotool search --all --onlyvisible --pid "$1" --name '^kv_installer$' 2> /dev/null | head -n 1
}

read_geometry() {
    local info
    info=$(xwininfo -id "$win")
    wx=$(awk '/Absolute upper-left X/ {print $4}' <<< "$info")
    wy=$(awk '/Absolute upper-left Y/ {print $4}' <<< "$info")
    ww=$(awk '/Width:/ {print $2}' <<< "$info")
    wh=$(awk '/Height:/ {print $2}' <<< "$info")
}

# Colour of one pixel of the window, as #RRGGBB.
pixel() {
    import -window root -crop "1x1+$((wx + $1))+$((wy + $2))" -depth 8 txt:- 2> /dev/null |
        awk 'NR == 2 {print $3}'
}

# Pixels in a rectangle of the window within a tolerance of a colour; "not" counts the others.
count_pixels() {
    local x=$1 y=$2 w=$3 h=$4 colour=$5 mode=${6:-near}
    import -window root -crop "${w}x${h}+$((wx + x))+$((wy + y))" -depth 8 txt:- 2> /dev/null |
        awk -v r=$((16#${colour:1:2})) -v g=$((16#${colour:3:2})) -v b=$((16#${colour:5:2})) -v mode="$mode" '
            NR > 1 {
                split(substr($2, 2, length($2) - 2), v, ",")
                d = (v[1] > r ? v[1] - r : r - v[1]); e = (v[2] > g ? v[2] - g : g - v[2]); f = (v[3] > b ? v[3] - b : b - v[3])
                near = (d <= 12 && e <= 12 && f <= 12)
                n += (mode == "near") ? near : !near
            }
            END { print n + 0 }'
}

near() {
    local a=$1 b=$2 i
    [[ $a =~ ^#[0-9A-Fa-f]{6}$ ]] || return 1
    for i in 1 3 5; do
        local d=$((16#${a:i:2} - 16#${b:i:2}))
        [ "${d#-}" -le 3 ] || return 1
    done
}

expect_pixel() {
    local x=$1 y=$2 colour=$3 what=$4 got
    eventually 'read_geometry; near_at "$x" "$y" "$colour"' || { got=$(pixel "$x" "$y"); fail "$what: ($x, $y) is $got, not $colour"; }
}
near_at() { near "$(pixel "$1" "$2")" "$3"; }

click_at() {
    xdotool mousemove "$((wx + $1))" "$((wy + $2))"
    sleep 0.2
    xdotool click 1
    sleep 0.3
}

park_pointer() {
    xdotool mousemove 5 5
    sleep 0.3
}

# Whether the window stands where the program leaves it: once the window manager has told of
# its frame, the program centres the window, frame included, in the work area.
placed() {
    local extents left right top bottom ax ay aw ah
    extents=$(xprop -id "$win" _NET_FRAME_EXTENTS)
    [[ $extents == *=* ]] || return 0
    read -r left right top bottom <<< "$(sed 's/.*= //; s/,//g' <<< "$extents")"
    read -r ax ay aw ah _ <<< "$(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g')"
    local across=$(((wx - left - ax) - (ax + aw - wx - ww - right)))
    local down=$(((wy - top - ay) - (ay + ah - wy - wh - bottom)))
    [ "${across#-}" -le 1 ] && [ "${down#-}" -le 1 ]
}

start_app() {
    "$app" > "$work/app.log" 2>&1 &
    app_pid=$!
    eventually '[ -n "$(window_of "$app_pid")" ]' || fail "no window for the installer"
    win=$(window_of "$app_pid")
    eventually 'xwininfo -id "$win" | grep -q "Map State: IsViewable"' || fail "window not mapped"
    read_geometry
    expect_pixel 300 2 "#0094D8" "first paint: top stripe"
    eventually 'read_geometry; placed' ||
        fail "the window stands at ${ww}x${wh}+${wx}+${wy} in a frame of $(frame_extents), not centred"
}

# Closes the window as the title bar's close button does and checks the exit status.
close_app() {
    local how=$1 status=0
    case $how in
        button) click_frame_close ;;
        keys) xdotool windowactivate --sync "$win" key --clearmodifiers alt+F4 ;;
    esac
    eventually '! kill -0 "$app_pid"' || fail "installer still runs a minute after close ($how)"
    wait "$app_pid" || status=$?
    [ "$status" -eq 0 ] || fail "installer ended with status $status after close ($how)"
}

frame_extents() {
    xprop -id "$win" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g'
}

# The close button is the last one of openbox's title bar, at its right end.
click_frame_close() {
    local left right top bottom
    read -r left right top bottom <<< "$(frame_extents)"
    xdotool mousemove "$((wx + ww + right - top / 2))" "$((wy - top / 2))"
    sleep 0.2
    xdotool click 1
}

# Layout positions at 600 by 600 pixels (one unit is 6 pixels).
EULA=(54 471) MANUAL=(123 471) WEBSITE=(192 471) SUPPORT=(261 471) INSTALL=(546 471)
VST3=(150 210) CLAP=(440 210) LV2=(150 282)
HELP_LINE=(24 540 552 18)
NOTICE_ICON=(96 240 408 84)

BACKGROUND="#111111"
IDLE_FILL="#5D5B5B"       # colorLight2 at 0.5 over the background
HOVER_FILL="#848181"      # colorLight2 at 0.75
ABSENT_FILL="#464545"     # colorLight2 at 0.35
INSTALLED_FILL="#0287C4"  # colorHighlight2 at 0.9
OUTLINE="#D3C55F"
SUCCESS="#86CF7A"

settings=$HOME/Music/Korvane/PluginManagerSettings.txt
vst3_bundle="$HOME/.vst3/Veltrin 2.vst3"
clap_bundle="$HOME/.clap/Veltrin 2.clap"
lv2_bundle="$HOME/.lv2/Veltrin 2.lv2"

start_x wm

step "first start writes the settings file"
start_app
[ "$ww" -eq 600 ] && [ "$wh" -eq 600 ] || fail "window is ${ww}x${wh}, not 600x600"
eventually '[ -f "$settings" ]' || fail "no settings file"
grep -q "VST3_Path=\"$HOME/.vst3\"" "$settings" || fail "settings file lacks the default VST3 folder"
park_pointer
import -window root -crop "600x600+$wx+$wy" +repage "$artefacts/installer-600.png"

step "hover help and button fills"
version_ink=$(count_pixels "${HELP_LINE[@]}" "$BACKGROUND" not)
[ "$version_ink" -gt 0 ] || fail "the help line does not show the version at start"
xdotool mousemove "$((wx + EULA[0]))" "$((wy + EULA[1]))"
expect_pixel 40 445 "$HOVER_FILL" "EULA under the pointer"
eventually '[ "$(count_pixels "${HELP_LINE[@]}" "$BACKGROUND" not)" -gt $((version_ink * 3)) ]' ||
    fail "hovering EULA shows no help text"
xdotool mousemove "$((wx + 300))" "$((wy + 350))"
expect_pixel 40 445 "$IDLE_FILL" "EULA after the pointer left"
eventually '[ "$(count_pixels "${HELP_LINE[@]}" "$BACKGROUND" not)" -eq 0 ]' || fail "leaving EULA keeps the help text"

step "clicks on rows select them"
click_at "${VST3[@]}"
click_at "${LV2[@]}"
park_pointer
expect_pixel 150 180 "$OUTLINE" "VST3 selected"
expect_pixel 150 252 "$OUTLINE" "LV2 selected"
expect_pixel 440 180 "$ABSENT_FILL" "CLAP not selected, not installed"

step "INSTALL installs the selection and shows SUCCESS!"
click_at "${INSTALL[@]}"
# The notice shows once the run has ended; the bundles are looked at after it.
eventually '[ "$(count_pixels "${NOTICE_ICON[@]}" "$SUCCESS")" -gt 100 ]' ||
    fail "no success notice ($(count_pixels "${NOTICE_ICON[@]}" "$SUCCESS") pixels of its colour)"
[ -f "$vst3_bundle/Contents/Resources/moduleinfo.json" ] || fail "VST3 bundle not installed"
[ -d "$lv2_bundle" ] || fail "LV2 bundle not installed"
[ ! -e "$clap_bundle" ] || fail "CLAP installed without being selected"
expect_pixel 150 210 "$BACKGROUND" "rows gone after the run"
eventually '[ "$(count_pixels "${HELP_LINE[@]}" "$BACKGROUND" not)" -eq 0 ]' ||
    fail "help line not cleared by the run ($(count_pixels "${HELP_LINE[@]}" "$BACKGROUND" not) pixels of text)"
park_pointer
import -window root -crop "600x600+$wx+$wy" +repage "$artefacts/installer-success.png"

step "the title bar's close button ends the program with status 0"
close_app button

step "the next start pre-selects the installed bundles"
start_app
park_pointer
expect_pixel 150 180 "$OUTLINE" "VST3 pre-selected"
expect_pixel 150 252 "$OUTLINE" "LV2 pre-selected"
expect_pixel 284 185 "$INSTALLED_FILL" "VST3 installed"
expect_pixel 440 180 "$ABSENT_FILL" "CLAP not pre-selected"

step "MANUAL and WEBSITE hand their pages to the desktop"
click_at "${MANUAL[@]}"
click_at "${WEBSITE[@]}"
eventually 'grep -qx "https://docs.korvane.com/manuals/Veltrin-2-Manual.pdf" "$work/opened.txt"' ||
    fail "manual link not opened"
eventually 'grep -qx "https://shop.korvane.com/collections/plugin-instruments/products/veltrin-2" "$work/opened.txt"' ||
    fail "product page not opened"

step "SUPPORT then MAIL hands the desktop the support e-mail"
click_at "${SUPPORT[@]}"
click_at 90 240
expected_mail=$(python3 "$here/mailto_link.py")
eventually 'grep -qxF "$expected_mail" "$work/opened.txt"' ||
    fail "mail link differs: $(grep '^mailto:' "$work/opened.txt" || echo none), expected $expected_mail"
click_at 552 33 # the overlay's close button

step "Shift-click uninstalls the selected bundles"
xdotool mousemove "$((wx + INSTALL[0]))" "$((wy + INSTALL[1]))"
sleep 0.3
xdotool keydown shift
sleep 0.3
xdotool click 1
sleep 0.3
xdotool keyup shift
eventually '[ ! -e "$vst3_bundle" ]' || fail "VST3 bundle still there after the uninstall"
eventually '[ ! -e "$lv2_bundle" ]' || fail "LV2 bundle still there after the uninstall"
eventually '[ "$(count_pixels "${NOTICE_ICON[@]}" "$SUCCESS")" -gt 100 ]' || fail "no notice after the uninstall"

step "resizing keeps the window square and the layout in step"
xdotool windowsize "$win" 800 650
eventually 'xwininfo -id "$win" | grep -q "Height: 800"' || { read_geometry; fail "after 800x650 the window is ${ww}x${wh}"; }
read_geometry
[ "$ww" -eq 800 ] && [ "$wh" -eq 800 ] || fail "after 800x650 the window is ${ww}x${wh}"
park_pointer
expect_pixel 400 7 "#0094D8" "stripe one unit (8 pixels) high"
expect_pixel 400 8 "$BACKGROUND" "below the stripe at 800"
expect_pixel 692 628 "$IDLE_FILL" "INSTALL at 800"
expect_pixel 788 788 "#5E5C5C" "corner dot at 800"
import -window root -crop "800x800+$wx+$wy" +repage "$artefacts/installer-800.png"

step "dragging the frame's corner keeps the window square"
read -r _ right _ bottom <<< "$(frame_extents)"
corner_x=$((wx + ww + right - 1)) corner_y=$((wy + wh + bottom - 1))
xdotool mousemove "$corner_x" "$corner_y" sleep 0.3 mousedown 1 sleep 0.3 \
    mousemove "$((corner_x - 60))" "$((corner_y - 10))" sleep 0.3 \
    mousemove "$((corner_x - 150))" "$((corner_y - 40))" sleep 0.3 mouseup 1
eventually 'read_geometry; [ "$ww" -eq "$wh" ] && [ "$ww" -lt 800 ]'
read_geometry
[ "$ww" -eq "$wh" ] || fail "after the drag the window is ${ww}x${wh}"
[ "$ww" -lt 800 ] || fail "the drag did not resize the window (${ww}x${wh})"
park_pointer
expect_pixel "$((ww / 2))" "$((ww / 100 - 1))" "#0094D8" "stripe after the drag"

step "openbox's close key ends the program with status 0"
close_app keys

step "two instances run side by side"
start_app
first_pid=$app_pid first_win=$win
start_app
[ "$win" != "$first_win" ] || fail "the second start shows no window of its own"
kill -0 "$first_pid" || fail "the first instance ended when the second started"
close_app keys
app_pid=$first_pid win=$first_win
read_geometry
close_app keys

step "without a window manager a resize is squared by the window itself"
start_x nowm
start_app
xdotool windowsize "$win" 700 620
eventually 'xwininfo -id "$win" | grep -q "Height: 700"' || { read_geometry; fail "without a window manager 700x620 became ${ww}x${wh}"; }
read_geometry
[ "$ww" -eq 700 ] || fail "without a window manager 700x620 became ${ww}x${wh}"
kill "$app_pid"
wait "$app_pid" 2> /dev/null || true

echo "PASS"
