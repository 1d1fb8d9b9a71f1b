#!/usr/bin/env bash
# Builds the Debian package from two copies of the source in two folders of
# different names and depths, and fails unless the two .deb files are the
# same byte for byte.
#   same_package.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d /tmp/redkora-same-XXXXXX)
trap 'rm -rf "$work"' EXIT

copy() { # the files git knows of (the working tree's), else the whole tree without builds
  mkdir -p "$2"
  if git -C "$1" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$1" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$2")
  else
    (cd "$1" && tar --exclude='./build*' --exclude=./data/data2.dat -cf - .) | tar -C "$2" -xf -
  fi
}

copy "$source_dir" "$work/a/redkora"
copy "$source_dir" "$work/second/copy/of-the-game"
for dir in "$work/a/redkora" "$work/second/copy/of-the-game"; do
  (cd "$dir" && env -u SOURCE_DATE_EPOCH ./setup package >"$dir.log" 2>&1) || { cat "$dir.log"; exit 1; }
done
first=$(ls "$work"/a/redkora/build/redkora_*.deb)
second=$(ls "$work"/second/copy/of-the-game/build/redkora_*.deb)
if cmp "$first" "$second"; then
  echo "the same package: $(basename "$first"), $(stat -c %s "$first") bytes"
else
  dpkg-deb -c "$first" >"$work/first.txt"
  dpkg-deb -c "$second" >"$work/second.txt"
  diff "$work/first.txt" "$work/second.txt" || true
  exit 1
fi
