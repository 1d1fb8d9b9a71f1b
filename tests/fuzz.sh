#!/usr/bin/env bash
# Builds one of the fuzzers with clang's libFuzzer and runs it.
#   tests/fuzz.sh [SECONDS] [hisc|data]   (default 600 s, hisc)
# hisc: the highscore file; data: the data file, seeded from the built one.
# Needs clang-14 and libclang-rt-14-dev, and the normal build's data file.
# The corpus grows in build-fuzz/TARGET; a minimised copy is left in
# build-fuzz/TARGET-minimal, to copy into tests/corpus/TARGET.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
target=${2:-hisc}
password=$(sed -n 's/^DATA_PASSWORD:STRING=//p' build/CMakeCache.txt 2>/dev/null || echo rk)
out=build-fuzz
corpus=$out/$target
mkdir -p "$out" "$corpus"
common=(-std=c++20 -O1 -g -I. -Itests -Iassets -Ibuild/icons -DALLEGRO_NO_CLEAR_BITMAP_ALIAS
        -DREDKORA_DATA_PASSWORD="\"$password\""
        -DDATA_FILE_PATH="\"$PWD/data/data2.dat\"")
clang++-14 "${common[@]}" -fsanitize=fuzzer,address,undefined -DREDKORA_FUZZER \
  game.cpp map.cpp cell.cpp hisc.cpp keys.cpp screen.cpp desktop.cpp datafile.cpp build/icons/redkora_icon.cpp \
  tests/support.cpp "tests/fuzz_$target.cpp" \
  $(pkg-config --cflags --libs allegro) -lX11 -lXrandr -lXinerama -o "$out/fuzz_$target"
if [ "$target" = data ]; then
  clang++-14 "${common[@]}" tests/fuzz_seeds.cpp $(pkg-config --cflags --libs allegro) -o "$out/fuzz_seeds"
  "$out/fuzz_seeds" data/data2.dat "$corpus"
fi
cp -n "tests/corpus/$target"/* "$corpus/" 2>/dev/null || true
# The data file is about 90 KiB unpacked; 256 MiB is far above what a whole one
# needs. AddressSanitizer's quarantine of freed memory would take that much by
# itself, so it is kept small.
export ASAN_OPTIONS=quarantine_size_mb=16:malloc_context_size=10
"$out/fuzz_$target" -max_total_time="$seconds" -max_len=200000 -rss_limit_mb=256 -timeout=10 \
  -artifact_prefix="$out/" -print_final_stats=1 "$corpus"
# Keep a small corpus: what covers the same edges goes.
rm -rf "$corpus-minimal"
mkdir -p "$corpus-minimal"
"$out/fuzz_$target" -merge=1 -rss_limit_mb=256 "$corpus-minimal" "$corpus"
echo "minimised corpus in $corpus-minimal ($(ls "$corpus-minimal" | wc -l) inputs)"
