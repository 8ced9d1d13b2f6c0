#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 and fetches the JUCE 8
# module sources into a cache folder. Safe to run again: it only does what is missing.
# Usage: tools/setup.sh [build|test]   (run as root, or through sudo)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
purpose=${1:-build}
cache=${KV_CACHE_DIR:-$here/.cache}
juce_version=8.0.6+ds-2
juce_dir=$cache/juce-$juce_version

build_packages=(cmake g++ make libfreetype-dev libfontconfig-dev libx11-dev libxext-dev
    libxinerama-dev libxrandr-dev libxcursor-dev zlib1g-dev libpng-dev libjpeg-dev
    pkg-config fonts-dosis ca-certificates)
test_packages=(libgtest-dev libbenchmark-dev xvfb xauth xdotool imagemagick zip unzip openbox
    i3-wm x11-utils clang libclang-rt-14-dev python3 strace lv2-dev sordi lilv-utils)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "setup: installing ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

fetch_juce() {
    [ -f "$juce_dir/modules/juce_core/juce_core.h" ] && return 0
    echo "setup: fetching JUCE $juce_version module sources from Debian 13 (trixie)"
    local work
    work=$(mktemp -d)
    mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian trixie main" \
        > "$work/sources.list"
    local apt_opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
        -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o "APT::Sandbox::User=root")
    apt-get "${apt_opts[@]}" update -qq || { echo "setup: could not read the trixie package lists" >&2; exit 1; }
    local pkg
    for pkg in juce-modules-source juce-modules-source-data; do
        (cd "$work" && apt-get "${apt_opts[@]}" download -qq "$pkg=$juce_version") ||
            { echo "setup: could not fetch $pkg $juce_version" >&2; exit 1; }
    done
    local unpacked=$work/unpacked
    for deb in "$work"/*.deb; do dpkg -x "$deb" "$unpacked"; done
    mkdir -p "$juce_dir"
    rm -rf "$juce_dir/modules" "$juce_dir/cmake"
    mv "$unpacked/usr/share/juce/modules" "$juce_dir/modules"
    mv "$unpacked"/usr/lib/*/cmake/JUCE-* "$juce_dir/cmake"
    rm -rf "$work"
}

install_missing "${build_packages[@]}"
[ "$purpose" = test ] && install_missing "${test_packages[@]}"
fetch_juce
echo "$juce_dir/modules"
