#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 and fetches the JUCE 8
# module sources into a cache folder. Safe to run again: it only does what is missing.
# Prints the JUCE version it used, and the modules folder on its last line.
# Usage: tools/setup.sh [build|test]   (as the desktop user: sudo is asked for only for missing packages)
#   KV_CACHE_DIR     where the JUCE sources are kept (default: .cache in the checkout)
#   KV_JUCE_VERSION  the juce-modules-source version wanted (default: 8.0.6+ds-2); when the
#                    Debian 13 lists no longer offer it, the newest 8.0.x they offer is taken
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
purpose=${1:-build}
cache=${KV_CACHE_DIR:-$here/.cache}
wanted_juce=${KV_JUCE_VERSION:-8.0.6+ds-2}
juce_version=$wanted_juce
juce_dir=$cache/juce-$juce_version

build_packages=(cmake g++ make libfreetype-dev libfontconfig-dev libx11-dev libxext-dev
    libxinerama-dev libxrandr-dev libxcursor-dev zlib1g-dev libpng-dev libjpeg-dev
    pkg-config fonts-dosis ca-certificates)
test_packages=(libgtest-dev libbenchmark-dev xvfb xauth xdotool imagemagick zip unzip openbox
    i3-wm x11-utils clang libclang-rt-14-dev python3 strace lv2-dev sordi lilv-utils bindfs fuse3
    fonts-dejavu-core e2fsprogs libglib2.0-bin)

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

juce_is_unpacked() {
    [ -f "$cache/juce-$1/modules/juce_core/juce_core.h" ]
}

# The versions of a package that the lists offer, one a line.
offered_versions() {
    apt-cache "${apt_opts[@]}" madison "$1" 2> /dev/null | awk -F'|' '{ gsub(/ /, "", $2); print $2 }'
}

# Whether both JUCE packages are offered at a version, by the lists read into the two variables.
offered_for_both() {
    grep -qxF "$1" <<< "$modules_offered" && grep -qxF "$1" <<< "$data_offered"
}

# The wanted version when both JUCE packages are offered at it, else the newest 8.0.x offered for
# both; nothing when there is none. A point release of Debian 13 replaces the version it updates.
choose_juce_version() {
    local modules_offered data_offered version newest=
    modules_offered=$(offered_versions juce-modules-source)
    data_offered=$(offered_versions juce-modules-source-data)
    if offered_for_both "$wanted_juce"; then
        echo "$wanted_juce"
        return 0
    fi
    for version in $modules_offered; do
        case $version in 8.0.*) ;; *) continue ;; esac
        offered_for_both "$version" || continue
        if [ -z "$newest" ] || dpkg --compare-versions "$version" gt "$newest"; then newest=$version; fi
    done
    echo "$newest"
}

fetch_juce() {
    if juce_is_unpacked "$juce_version"; then
        echo "setup: using JUCE $juce_version"
        return 0
    fi
    local work
    work=$(mktemp -d)
    mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian trixie main" \
        > "$work/sources.list"
    apt_opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
        -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o "APT::Sandbox::User=root")
    apt-get "${apt_opts[@]}" update -qq || { echo "setup: could not read the trixie package lists" >&2; exit 1; }

    juce_version=$(choose_juce_version)
    if [ -z "$juce_version" ]; then
        echo "setup: the trixie package lists offer no juce-modules-source 8.0.x (wanted $wanted_juce)" >&2
        exit 1
    fi
    [ "$juce_version" = "$wanted_juce" ] ||
        echo "setup: JUCE $wanted_juce is no longer offered; taking the newest 8.0.x instead"
    juce_dir=$cache/juce-$juce_version
    if juce_is_unpacked "$juce_version"; then
        rm -rf "$work"
        echo "setup: using JUCE $juce_version"
        return 0
    fi

    echo "setup: fetching JUCE $juce_version module sources from Debian 13 (trixie)"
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
    echo "setup: using JUCE $juce_version"
}

install_missing "${build_packages[@]}"
[ "$purpose" = test ] && install_missing "${test_packages[@]}"
fetch_juce
echo "$juce_dir/modules"
