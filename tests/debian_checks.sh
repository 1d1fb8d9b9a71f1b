#!/usr/bin/env bash
# The Debian package checked the way the archive checks an upload. Each
# check prints what it checked; run from the source tree's root as root, on
# a machine of its own (autopkgtest installs the package, the clean build
# makes a chroot).
#   tests/debian_checks.sh build    DIR   source and binary packages into DIR
#   tests/debian_checks.sh lintian  DIR   lintian --pedantic -I on DIR's .changes
#   tests/debian_checks.sh chroot   DIR   built again in a clean bookworm chroot
#                                         from DIR's source package; the .debs compared
#   tests/debian_checks.sh autopkgtest DIR   debian/tests against the installed package
#   tests/debian_checks.sh reprotest      two builds under reprotest's variations
set -euo pipefail
cd "$(dirname "$0")/.."
check=$1
dir=${2:-}
skip() { echo "skipped: $*"; exit 77; }

case $check in
  build)
    # The source and binary packages as ./setup package makes them (the
    # build-time tests ran in this build already).
    DEB_BUILD_OPTIONS=nocheck ./setup package all >"$dir.log" 2>&1 || { cat "$dir.log"; exit 1; }
    rm -rf "$dir"
    mkdir -p "$dir"
    mv build/redkora_* build/redkora-dbgsym_* "$dir"/
    ls -l "$dir"
    ;;

  lintian)
    changes=$(ls "$dir"/redkora_*.changes)
    echo "lintian --pedantic -I $(basename "$changes"), which lists:"
    sed -n '/^Files:/,/^[^ ]/s/^ .* //p' "$changes" | sed 's/^/  /'
    out=$(lintian --pedantic -I "$changes" 2>/dev/null)
    if [ -n "$out" ]; then
      printf '%s\n' "$out"
      exit 1
    fi
    echo "no tags"
    ;;

  chroot)
    [ "$(id -u)" -eq 0 ] || skip "a chroot needs root"
    command -v mmdebstrap >/dev/null || skip "no mmdebstrap"
    dsc=$(ls "$dir"/redkora_*.dsc)
    work=$(mktemp -d /tmp/redkora-chroot-XXXXXX)
    trap 'umount "$work/root/proc" 2>/dev/null || true; rm -rf "$work"' EXIT
    # A buildd chroot, with only the source package's Build-Depends added.
    mmdebstrap --quiet --variant=buildd bookworm "$work/root" >"$work/mmdebstrap.log" 2>&1 ||
      { cat "$work/mmdebstrap.log"; exit 1; }
    mkdir "$work/root/build"
    cp "$dsc" "${dsc%.dsc}".tar.* "$work/root/build/"
    mount -t proc proc "$work/root/proc"
    in_root() { chroot "$work/root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "$@"; }
    in_root sh -c "apt-get update && DEBIAN_FRONTEND=noninteractive apt-get build-dep -y /build/$(basename "$dsc")" \
      >"$work/deps.log" 2>&1 || { cat "$work/deps.log"; exit 1; }
    echo "a clean bookworm buildd chroot, with the Build-Depends of $(basename "$dsc") added: $(grep-dctrl -n -s Build-Depends '' "$dsc" | tr -s ' \n' ' ')"
    in_root sh -c "cd /build && dpkg-source -x $(basename "$dsc") src && cd src && dpkg-buildpackage -us -uc -b" \
      >"$work/build.log" 2>&1 || { tail -60 "$work/build.log"; exit 1; }
    grep -E "tests passed|tests failed" "$work/build.log" || true
    umount "$work/root/proc"
    status=0
    for deb in "$dir"/redkora_*.deb "$dir"/redkora-dbgsym_*.deb; do
      other=$work/root/build/$(basename "$deb")
      [ -f "$other" ] || { echo "the chroot made no $(basename "$deb")"; status=1; continue; }
      if ! diff <(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}') <(dpkg-deb -c "$other" | awk '{print $1, $2, $6}'); then
        echo "$(basename "$deb"): the chroot's package holds other files"
        status=1
      elif cmp -s "$deb" "$other"; then
        echo "$(basename "$deb"): the same files, byte for byte"
      else
        echo "$(basename "$deb"): the same files; their bytes differ:"
        diff <(dpkg-deb -I "$deb") <(dpkg-deb -I "$other") || true
        status=1
      fi
    done
    exit $status
    ;;

  autopkgtest)
    [ "$(id -u)" -eq 0 ] || skip "the tests install the package and make a player: root"
    changes=$(ls "$dir"/redkora_*.changes)
    dpkg -r redkora >/dev/null 2>&1 || true
    status=0
    autopkgtest --quiet "$changes" -- null >"$dir-autopkgtest.log" 2>&1 || status=$?
    grep -E "^(texts|short-game)|^ok:|^the game" "$dir-autopkgtest.log" || true
    dpkg -r redkora >/dev/null 2>&1 || true
    [ $status -eq 0 ] || { cat "$dir-autopkgtest.log"; exit 1; }
    ;;

  reprotest)
    command -v reprotest >/dev/null || skip "no reprotest"
    work=$(mktemp -d /tmp/redkora-reprotest-XXXXXX)
    trap 'rm -rf "$work"' EXIT
    mkdir "$work/redkora"
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
      git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/redkora"
    else
      tar --exclude='./build*' --exclude=./data/data2.dat -cf - . | tar -C "$work/redkora" -xf -
    fi
    # Every variation but user_group, which needs a second user to build as.
    (cd "$work/redkora" && DEB_BUILD_OPTIONS=nocheck reprotest --no-diffoscope --vary=-user_group \
      . -- null) >"$work/reprotest.log" 2>&1 || { tail -80 "$work/reprotest.log"; exit 1; }
    echo "reprotest: every variation but user_group (environment, build_path, kernel, aslr, num_cpus,"
    echo "time, fileordering, domain_host, home, locales, exec_path, timezone, umask)"
    sed -n '/^Reproduction/,$p' "$work/reprotest.log" | grep -v '^=*$'
    ;;

  *)
    echo "usage: $0 build|lintian|chroot|autopkgtest DIR | reprotest" >&2
    exit 2
    ;;
esac
