#!/usr/bin/env bash
# Runs tools/setup.sh against stand-ins for the package tools: lists that offer chosen JUCE
# versions, a package database that lacks chosen packages, and an apt-get that only notes what it
# was asked. Nothing is installed or fetched; the JUCE folders are made beforehand.
#
#   setup_test.sh <checkout>
set -euo pipefail

setup=$(realpath "$1")/tools/setup.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

mkdir "$work/bin"
cat > "$work/bin/apt-cache" << 'STUB'
#!/bin/sh
# madison: one line per version offered, in the form apt-cache prints them.
for a; do package=$a; done
offered=$KV_TEST_OFFERED
[ "$package" = juce-modules-source-data ] && offered=${KV_TEST_DATA_OFFERED-$KV_TEST_OFFERED}
for version in $offered; do
    echo "$package | $version | http://deb.debian.org/debian trixie/main all Packages"
done
STUB
cat > "$work/bin/apt-get" << 'STUB'
#!/bin/sh
echo "apt-get $*" >> "$KV_TEST_LOG"
STUB
cat > "$work/bin/dpkg-query" << 'STUB'
#!/bin/sh
for a; do package=$a; done
case " $KV_TEST_MISSING " in *" $package "*) exit 1 ;; esac
echo "install ok installed"
STUB
cat > "$work/bin/sudo" << 'STUB'
#!/bin/sh
exec "$@"
STUB
chmod +x "$work/bin"/*

# Runs set-up with the versions offered and the packages missing; its output goes to $out.
run_setup() {
    local offered=$1 missing=$2 purpose=$3
    : > "$work/apt.log"
    status=0
    out=$(PATH="$work/bin:$PATH" KV_TEST_OFFERED="$offered" KV_TEST_MISSING="$missing" \
        KV_TEST_LOG="$work/apt.log" KV_CACHE_DIR="$work/cache" KV_JUCE_VERSION= \
        bash "$setup" "$purpose" 2>&1) || status=$?
}

unpacked() {
    mkdir -p "$work/cache/juce-$1/modules/juce_core"
    touch "$work/cache/juce-$1/modules/juce_core/juce_core.h"
}

check() {
    local what=$1 condition=$2
    if ! eval "$condition"; then
        echo "FAIL: $what ($condition)"
        echo "$out" | sed 's/^/    /'
        failures=$((failures + 1))
    fi
}

# The JUCE version taken from the versions offered, and the modules folder set-up prints last.
while read -r offered chosen; do
    rm -rf "$work/cache"
    unpacked "$chosen"
    run_setup "${offered//,/ }" "" build
    check "offered $offered: takes $chosen" '[ "$status" -eq 0 ]'
    check "offered $offered: prints the folder of $chosen" \
        '[ "$(tail -n 1 <<< "$out")" = "$work/cache/juce-$chosen/modules" ]'
    check "offered $offered: says it uses $chosen" 'grep -qxF "setup: using JUCE $chosen" <<< "$out"'
done << 'CASES'
8.0.6+ds-2                                      8.0.6+ds-2
8.0.4+ds-1,8.0.6+ds-2,8.0.8+ds-1                8.0.6+ds-2
8.0.8+ds-1                                      8.0.8+ds-1
8.0.7+ds-1,8.0.10+ds-1,8.0.9+ds-3,8.1.0+ds-1    8.0.10+ds-1
8.0.8+ds-1,8.0.8+ds-1+deb13u1                   8.0.8+ds-1+deb13u1
7.0.12+ds-1,8.0.7~rc1+ds-1                      8.0.7~rc1+ds-1
CASES

# Both packages must be offered at the version taken.
rm -rf "$work/cache"
unpacked 8.0.7+ds-1
KV_TEST_DATA_OFFERED="8.0.7+ds-1 8.0.9+ds-1" run_setup "8.0.6+ds-2 8.0.7+ds-1 8.0.8+ds-1" "" build
check "takes the newest version offered for both packages" \
    '[ "$(tail -n 1 <<< "$out")" = "$work/cache/juce-8.0.7+ds-1/modules" ]'

# Once the wanted version is gone, set-up says it took another.
rm -rf "$work/cache"
unpacked 8.0.8+ds-1
run_setup "8.0.8+ds-1" "" build
check "a replaced version is reported" 'grep -q "8.0.6+ds-2 is no longer offered" <<< "$out"'

# No 8.0.x at all: a clear failure, and nothing printed as a modules folder.
for offered in "" "7.0.12+ds-1 8.1.0+ds-1 9.0.0+ds-1"; do
    rm -rf "$work/cache"
    run_setup "$offered" "" build
    check "offered '$offered': fails" '[ "$status" -ne 0 ]'
    check "offered '$offered': says there is no 8.0.x" 'grep -q "offer no juce-modules-source 8.0.x" <<< "$out"'
    check "offered '$offered': prints no modules folder" '! grep -q "/modules$" <<< "$out"'
done

# An unpacked wanted version is used without asking the lists.
rm -rf "$work/cache"
unpacked 8.0.6+ds-2
run_setup "" "" build
check "the unpacked wanted version needs no lists" '[ "$status" -eq 0 ] && [ ! -s "$work/apt.log" ]'

# xauth, which xvfb-run needs but xvfb only recommends, is installed with the test packages.
run_setup "" "xauth" test
check "a missing xauth is installed for the tests" \
    'grep -qx "apt-get install -y -qq --no-install-recommends xauth" "$work/apt.log"'
run_setup "" "xauth" build
check "the build alone does not install xauth" '! grep -q "install.*xauth" "$work/apt.log"'

[ "$failures" -eq 0 ] && echo "all set-up cases passed"
exit $((failures > 0))
