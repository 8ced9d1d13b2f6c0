#!/usr/bin/env bash
# Sets everything up, builds the installer with its tests and runs every test
# under a private X server; then builds it all again with clang's address and
# undefined-behaviour sanitizers and the libFuzzer targets, and runs every test
# there too, failing on any sanitizer report. Ends with CTest's summary.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
modules=$("$here/tools/setup.sh" test | tail -n 1)
jobs=$(nproc)

build=$here/build-test
cmake -S "$here" -B "$build" -DJUCE_MODULES_DIR="$modules" -DKV_BUILD_TESTS=ON > /dev/null
cmake --build "$build" -j "$jobs"
(cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$jobs")

# The ignore list names the few framework functions whose harmless undefined behaviour the
# sanitizers would otherwise stop at; it never covers the installer's own code.
asan=$here/build-asan
CC=clang CXX=clang++ cmake -S "$here" -B "$asan" -DJUCE_MODULES_DIR="$modules" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SANITIZE=ON -DKV_BUILD_FUZZ=ON -DKV_BUILD_TESTS=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize-ignorelist=$here/tests/hardening/sanitizer-ignorelist.txt" > /dev/null
cmake --build "$asan" -j "$jobs"

# Every report ends its process with a failure; the log is searched as well, for reports of
# processes whose ending a test did not look at.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$asan"
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$jobs" || status=$?
reports=$(grep -E "ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: UndefinedBehaviorSanitizer" \
    Testing/Temporary/LastTest.log || true)
if [ -n "$reports" ]; then
    echo "Sanitizer reports in $asan/Testing/Temporary/LastTest.log:" >&2
    echo "$reports" >&2
    exit 1
fi
exit "$status"
