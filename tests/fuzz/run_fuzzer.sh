#!/usr/bin/env bash
# Runs a fuzz target for a fixed number of inputs, starting from a copy of its seed corpus so the
# committed one never changes. Any crash, sanitizer report or broken promise fails the run and
# prints the input that caused it. Mutations also put in the byte-order marks and lead bytes of
# encodings.dict.
# Usage: run_fuzzer.sh <target> <seed corpus> <runs> <longest input> [<seed> | fresh]
# The seed is 1 when none is given. "fresh" takes a new one each time, or KV_FUZZ_SEED where it is
# set, so that a run that failed can be replayed with the seed its log names.
set -euo pipefail
target=$1 seeds=$2 runs=$3 max_len=$4 seed=${5:-1}

if [ "$seed" = fresh ]; then
    # libFuzzer takes a seed of 0 to mean one of its own choosing.
    seed=${KV_FUZZ_SEED:-$(( $(od -An -N4 -tu4 /dev/urandom) % 4294967295 + 1 ))}
    echo "fuzz seed $seed; replay with: KV_FUZZ_SEED=$seed bash $0 $target $seeds $runs $max_len fresh"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kv-fuzz-run-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/tmp"
cp -R "$seeds/." "$work/corpus/"

status=0
TMPDIR="$work/tmp" "$target" -seed="$seed" -runs="$runs" -max_len="$max_len" -timeout=60 -rss_limit_mb=4096 \
    -dict="$(dirname "$0")/encodings.dict" -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" ||
    status=$?

for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [ -e "$artifact" ] || continue
    echo "input that failed ($artifact), base64:"
    base64 "$artifact"
done

[ "$status" -eq 0 ] || echo "failed with fuzz seed $seed"
exit "$status"
