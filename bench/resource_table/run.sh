#!/usr/bin/env bash
# Compile cost of the resource table: blobs of the shipped sizes (three archives of
# random, incompressible bytes, two fonts, the image and the icons) are turned into
# the 22 table sources twice, once by binary_data_gen as string literals and once as
# comma-separated numbers, and each set is compiled one source at a time with the
# build's compiler and flags. Prints wall time and peak compiler memory of both and
# their ratio.
#
#   bench/resource_table/run.sh <build folder> [work folder]
#
# The build folder must hold binary_data_gen (cmake --build <build> --target binary_data_gen).
# Needs python3 and GNU time (/usr/bin/time, Debian package "time"). Takes a few minutes
# and about 3 GB of memory at its peak.
set -euo pipefail

build=$(cd "${1:?usage: run.sh <build folder> [work folder]}" && pwd)
gen=$build/binary_data_gen
[ -x "$gen" ] || { echo "run.sh: $gen is missing; build the binary_data_gen target first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "run.sh: GNU time (/usr/bin/time) is missing; apt-get install time" >&2; exit 1; }
command -v python3 > /dev/null || { echo "run.sh: python3 is missing" >&2; exit 1; }

if [ -n "${2:-}" ]; then
    work=$(mkdir -p "$2" && cd "$2" && pwd)
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi

# The build's own compiler and flags for the table's sources, as CMake wrote them.
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt" 2> /dev/null || true)
cxx=${cxx:-c++}
flags_file=$build/CMakeFiles/kv_binary_data.dir/flags.make
if [ -f "$flags_file" ]; then
    read -r -a flags <<< "$(sed -n 's/^CXX_FLAGS = //p' "$flags_file")"
else
    flags=(-O2 -std=c++17)
fi

# Table order, with the sizes of the files the installer carries.
resources=(
    "lv2.zip 15459379" "clap.zip 15514159" "vst3.zip 15912762"
    "SF-Pro-Rounded-Regular.otf 4207520" "SF-Pro-Rounded-Semibold.otf 4378840" "kv_orsik.png 45043"
    "icon_aax.svg 5462" "icon_auv2.svg 7102" "icon_auv3.svg 7102" "icon_clap.svg 4910"
    "icon_discord.svg 2001" "icon_eula.svg 5003" "icon_help.svg 2265" "icon_install.svg 3506"
    "icon_lv2.svg 8224" "icon_mail.svg 2966" "icon_manual.svg 3781" "icon_success.svg 1310"
    "icon_vst3.svg 4898" "icon_warning.svg 1561" "icon_web.svg 2289" "logo_korvane.svg 7891")

mkdir -p "$work/blobs" "$work/literals" "$work/numbers"
files=()
total=0
for entry in "${resources[@]}"; do
    read -r name size <<< "$entry"
    files+=("$work/blobs/$name")
    total=$((total + size))
done

# Random bytes do not compress, like the archives; the icons get random text.
python3 - "$work/blobs" "${resources[@]}" <<'PY'
import base64, os, sys

folder = sys.argv[1]
for entry in sys.argv[2:]:
    name, size = entry.split()
    size = int(size)
    data = os.urandom(size)
    if name.endswith(".svg"):
        data = base64.encodebytes(data)[:size]
    open(os.path.join(folder, name), "wb").write(data)
PY

"$gen" "$work/literals" "${files[@]}"

# The same table with every blob written as a list of numbers; header, pointers
# and lookup code are taken over from the generator's output unchanged.
python3 - "$work/literals" "$work/numbers" "${files[@]}" <<'PY'
import os, re, shutil, sys

literals, numbers, files = sys.argv[1], sys.argv[2], sys.argv[3:]
shutil.copy(os.path.join(literals, "BinaryData.h"), numbers)
for i, path in enumerate(files):
    source = open(os.path.join(literals, f"BinaryData{i + 1}.cpp")).read()
    start = source.index(f"static const unsigned char temp_binary_data_{i}[]")
    tail = re.search(rf"\nconst char\* \w+ = \(const char\*\) temp_binary_data_{i};", source)
    data = open(path, "rb").read() + (b"\0" if path.endswith(".svg") else b"\0\0")
    rows = (",".join(map(str, data[j : j + 40])) for j in range(0, len(data), 40))
    with open(os.path.join(numbers, f"BinaryData{i + 1}.cpp"), "w") as out:
        out.write(source[:start])
        out.write(f"static const unsigned char temp_binary_data_{i}[] =\n{{ ")
        out.write(",\n".join(rows))
        out.write(" };\n")
        out.write(source[tail.start():])
PY

# Compiles one set source by source; prints "<wall seconds> <peak KiB>".
compile_set() {
    local dir=$1 peak=0 start end
    mkdir -p "$dir/obj"
    start=$(date +%s.%N)
    for ((i = 1; i <= ${#files[@]}; ++i)); do
        /usr/bin/time -f "%M" -o "$dir/obj/$i.mem" \
            "$cxx" "${flags[@]}" -I"$dir" -c "$dir/BinaryData$i.cpp" -o "$dir/obj/BinaryData$i.o"
        local kib
        kib=$(tail -n 1 "$dir/obj/$i.mem")
        ((kib > peak)) && peak=$kib
    done
    end=$(date +%s.%N)
    echo "$(python3 -c "print(f'{$end - $start:.2f}')") $peak"
}

echo "resource table: ${#files[@]} sources, $total bytes of blobs; $cxx ${flags[*]}"
read -r literal_wall literal_kib <<< "$(compile_set "$work/literals")"
printf '%-36s wall %8.2f s   peak compiler memory %7.1f MiB\n' "string literals (binary_data_gen):" \
    "$literal_wall" "$(python3 -c "print($literal_kib / 1024)")"
read -r number_wall number_kib <<< "$(compile_set "$work/numbers")"
printf '%-36s wall %8.2f s   peak compiler memory %7.1f MiB\n' "comma-separated numbers:" \
    "$number_wall" "$(python3 -c "print($number_kib / 1024)")"
python3 -c "print(f'ratio numbers / literals:            wall {$number_wall / $literal_wall:.1f}x   memory {$number_kib / $literal_kib:.1f}x')"
