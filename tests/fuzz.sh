#!/usr/bin/env bash
# Builds the highscore-file fuzzer with clang's libFuzzer and runs it.
#   tests/fuzz.sh [SECONDS]     (default 600; the corpus grows in tests/corpus/hisc)
# Needs clang-14 and libclang-rt-14-dev, and the normal build's data file.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
password=$(sed -n 's/^DATA_PASSWORD:STRING=//p' build/CMakeCache.txt 2>/dev/null || echo rk)
out=build-fuzz
mkdir -p "$out" "$out/corpus"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I. -Itests
       -DREDKORA_FUZZER -DREDKORA_DATA_PASSWORD="\"$password\""
       -DDATA_FILE_PATH="\"$PWD/data/data2.dat\"")
clang++-14 "${flags[@]}" game.cpp map.cpp cell.cpp hisc.cpp tests/support.cpp tests/fuzz_hisc.cpp \
  $(pkg-config --cflags --libs allegro) -o "$out/fuzz_hisc"
cp -n tests/corpus/hisc/* "$out/corpus/" 2>/dev/null || true
"$out/fuzz_hisc" -max_total_time="$seconds" -max_len=600 -print_final_stats=1 "$out/corpus"
# Keep a small corpus: what covers the same edges goes.
mkdir -p "$out/minimal"
"$out/fuzz_hisc" -merge=1 "$out/minimal" "$out/corpus"
echo "minimised corpus in $out/minimal ($(ls "$out/minimal" | wc -l) inputs)"
