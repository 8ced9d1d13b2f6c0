#!/usr/bin/env bash
# Runs a fuzz target for a fixed number of inputs, starting from a copy of its seed corpus so the
# committed one never changes. Any crash, sanitizer report or broken promise fails the run and
# prints the input that caused it.
# Usage: run_fuzzer.sh <target> <seed corpus> <runs> <longest input>
set -euo pipefail
target=$1 seeds=$2 runs=$3 max_len=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/kv-fuzz-run-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/tmp"
cp -R "$seeds/." "$work/corpus/"

status=0
TMPDIR="$work/tmp" "$target" -seed=1 -runs="$runs" -max_len="$max_len" -timeout=60 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" || status=$?

for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [ -e "$artifact" ] || continue
    echo "input that failed ($artifact), base64:"
    base64 "$artifact"
done
exit "$status"
