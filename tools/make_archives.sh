#!/usr/bin/env bash
# Rebuilds the three plug-in archives resources/lv2.zip, clap.zip and vst3.zip from
# tools/payload: compiles the stub plug-in library once per format, lays out each
# bundle with fixed permissions, owner and timestamps, zips it with Info-ZIP and
# then checks the written central directory, so the same payload always gives the
# same bytes and an archive the installer cannot rely on is never kept.
#
#   tools/make_archives.sh [output folder]     (default: resources/)
#
# Needs cc, zip and python3.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
payload=$here/tools/payload
out=$(mkdir -p "${1:-$here/resources}" && cd "${1:-$here/resources}" && pwd)
product="Veltrin 2"
stamp="2024-01-01 00:00:00"

for tool in cc zip python3; do
    command -v "$tool" > /dev/null || { echo "make_archives: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree"

# Only the entry points get default visibility; no build id or source path ends
# up in the library, so it is the same on every machine with the same compiler.
build_library() {
    local format=$1 target=$2
    cc -std=c11 -O2 -fPIC -shared -fvisibility=hidden -s -Wl,--build-id=none \
        -ffile-prefix-map="$payload"=. -D"KV_FORMAT_$format" \
        -o "$target" "$payload/plugin_stub.c"
}

lv2=$tree/$product.lv2
vst3=$tree/$product.vst3
mkdir -p "$lv2" "$vst3/Contents/x86_64-linux" "$vst3/Contents/Resources"
build_library LV2 "$lv2/lib$product.so"
build_library CLAP "$tree/$product.clap"
build_library VST3 "$vst3/Contents/x86_64-linux/$product.so"
cp "$payload"/lv2/manifest.ttl "$payload"/lv2/dsp.ttl "$payload"/lv2/ui.ttl "$lv2/"
cp "$payload/vst3/moduleinfo.json" "$vst3/Contents/Resources/"

find "$tree" -type d -exec chmod 0755 {} +
find "$tree" -type f -exec chmod 0644 {} +
chmod 0755 "$lv2/lib$product.so" "$tree/$product.clap" "$vst3/Contents/x86_64-linux/$product.so"
if [ "$(id -u)" -eq 0 ]; then
    chown -R 0:0 "$tree"
else
    echo "make_archives: not root, so the archives record your own user and group" >&2
fi
# Folders last, since filling a folder moves its time.
find "$tree" -depth -exec touch -h -d "$stamp UTC" {} +

# Member lists in the order the archives list them: each directory before its contents.
lv2_members=("$product.lv2/" "$product.lv2/dsp.ttl" "$product.lv2/lib$product.so"
    "$product.lv2/manifest.ttl" "$product.lv2/ui.ttl")
clap_members=("$product.clap")
vst3_members=("$product.vst3/" "$product.vst3/Contents/" "$product.vst3/Contents/x86_64-linux/"
    "$product.vst3/Contents/x86_64-linux/$product.so" "$product.vst3/Contents/Resources/"
    "$product.vst3/Contents/Resources/moduleinfo.json")

make_zip() {
    local name=$1
    shift
    rm -f "$work/$name.zip"
    # Zip's DOS times are local times; UTC keeps them the same everywhere. Level 6
    # leaves the general-purpose flags clear (level 8 and 9 mark bit 1).
    (cd "$tree" && env -u ZIPOPT TZ=UTC zip -q -6 "$work/$name.zip" "$@")
}

# Reads the central directory itself rather than trusting zip: every property the
# installer and its tests rely on, entry by entry and in order.
check_zip() {
    local name=$1
    shift
    python3 - "$work/$name.zip" "$tree" "$@" <<'PY'
import os, struct, sys

path, tree, expected = sys.argv[1], sys.argv[2], sys.argv[3:]
data = open(path, "rb").read()
problems = []

eocd = data.rfind(b"PK\x05\x06")
if eocd < 0 or len(data) - eocd != 22:
    sys.exit(f"{path}: no end record, or an archive comment follows it")
(_, disk, cd_disk, count_here, count, cd_size, cd_offset, comment_length) = struct.unpack_from("<IHHHHIIH", data, eocd)
if comment_length != 0:
    problems.append("archive comment present")
if b"PK\x06\x06" in data[cd_offset:eocd] or b"PK\x06\x07" in data[cd_offset:eocd]:
    problems.append("ZIP64 records present")
if count != len(expected) or count_here != count or disk != 0 or cd_disk != 0:
    problems.append(f"{count} entries, expected {len(expected)}")

names = []
pos = cd_offset
for _ in range(count):
    (sig, made_by, needed, flags, method, _time, _date, crc, csize, usize, name_len, extra_len,
     comment_len, _disk, _internal, external, local_offset) = struct.unpack_from("<IHHHHHHIIIHHHHHII", data, pos)
    if sig != 0x02014B50:
        sys.exit(f"{path}: broken central directory")
    name = data[pos + 46 : pos + 46 + name_len].decode()
    extra = data[pos + 46 + name_len : pos + 46 + name_len + extra_len]
    pos += 46 + name_len + extra_len + comment_len
    names.append(name)

    ids = []
    i = 0
    while i + 4 <= len(extra):
        field_id, size = struct.unpack_from("<HH", extra, i)
        ids.append(field_id)
        i += 4 + size
    is_dir = name.endswith("/")
    mode = os.stat(os.path.join(tree, name)).st_mode & 0o7777
    want_external = ((0o040000 | mode) << 16 | 0x10) if is_dir else ((0o100000 | mode) << 16)
    checks = [
        (made_by == 0x031E, f"made by 0x{made_by:04X}"),
        (needed == (10 if is_dir else 20), f"needs version {needed}"),
        (flags == 0, f"flags 0x{flags:04X}"),
        (method == (0 if is_dir else 8), f"method {method}"),
        (not is_dir or (csize == 0 and usize == 0), "directory with data"),
        (is_dir or csize < usize, f"not smaller deflated ({csize} of {usize})"),
        (external == want_external, f"external attributes 0x{external:08X}"),
        (sorted(ids) == [0x5455, 0x7875], f"extra fields {[hex(x) for x in ids]}"),
        (comment_len == 0, "entry comment"),
        (0xFFFFFFFF not in (csize, usize, local_offset), "ZIP64 sizes"),
    ]
    problems += [f"{name}: {what}" for ok, what in checks if not ok]

if names != expected:
    problems.append(f"members {names}, expected {expected}")
if problems:
    sys.exit(f"{path}:\n  " + "\n  ".join(problems))
PY
}

for name in lv2 clap vst3; do
    members="${name}_members[@]"
    make_zip "$name" "${!members}"
    check_zip "$name" "${!members}"
    unzip -tqq "$work/$name.zip"
done
for name in lv2 clap vst3; do
    mv "$work/$name.zip" "$out/$name.zip"
    echo "$out/$name.zip: $(stat -c %s "$out/$name.zip") bytes"
done
