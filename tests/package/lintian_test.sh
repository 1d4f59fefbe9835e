#!/usr/bin/env bash
# The install targets and the Debian package, through the Makefile as a user runs them, in the
# normal build directory:
#   make install DESTDIR=d && make deb && make uninstall DESTDIR=d
# must leave nothing of the install behind, and the package must hold the right files, owned by
# root, and pass lintian. Exits 77 (CTest's skip) when all else passed but lintian is missing.
#   lintian_test.sh SOURCE_DIR BUILD_DIR BUILD_TYPE VERSION
set -euo pipefail
source_dir=$1 build_dir=$2 build_type=$3 version=$4

# Run make as from a shell: nothing from the make that runs the tests leaks in.
unset MAKEFLAGS MFLAGS MAKELEVEL DESTDIR PREFIX BUILD_DEB
mk() { make -s --no-print-directory -C "$source_dir" BUILD="$build_dir" BUILD_TYPE="$build_type" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

scratch=$(mktemp -d)
# A real install's list of files must survive this test.
list=$build_dir/installed.txt
if [ -f "$list" ]; then cp -p "$list" "$scratch/installed.txt.saved"; fi
restore() {
  if [ -f "$scratch/installed.txt.saved" ]; then cp -p "$scratch/installed.txt.saved" "$list"
  else rm -f "$list"; fi
  rm -rf "$scratch"
}
trap restore EXIT

# --- install, package, uninstall ---
stage=$scratch/stage
mk install DESTDIR="$stage" PREFIX=/usr/local >"$scratch/install.log"
expected=$'./usr/local/bin/kirvo\n./usr/local/share/bash-completion/completions/kirvo\n./usr/local/share/doc/kirvo/changelog.gz\n./usr/local/share/doc/kirvo/copyright\n./usr/local/share/man/man1/kirvo.1.gz'
installed=$(cd "$stage" && find . ! -type d | sort)
[ "$installed" = "$expected" ] || fail "make install wrote"$'\n'"$installed"

# The package is built with Debian's build flags, which dpkg-buildflags (dpkg-dev) gives.
if ! command -v dpkg-buildflags >/dev/null; then
  mk uninstall DESTDIR="$stage" >"$scratch/uninstall.log" || { cat "$scratch/uninstall.log"; fail "make uninstall"; }
  echo "dpkg-buildflags is not installed: no package built"
  exit 77
fi
deb=$build_dir/kirvo_${version}_$(dpkg --print-architecture).deb
rm -f "$deb"
mk deb >"$scratch/deb.log" || { cat "$scratch/deb.log"; fail "make deb"; }
[ -f "$deb" ] || fail "make deb did not write $deb"

# A wrong DESTDIR removes nothing, fails, and keeps the list for the right one.
if mk uninstall DESTDIR="$scratch/elsewhere" >"$scratch/wrong.log" 2>&1; then
  fail "make uninstall with a wrong DESTDIR succeeded"
fi
[ "$(cd "$stage" && find . ! -type d | sort)" = "$expected" ] || fail "a failed uninstall removed files"
mk uninstall DESTDIR="$stage" >"$scratch/uninstall.log" || { cat "$scratch/uninstall.log"; fail "make uninstall"; }
left=$(cd "$stage" && find . ! -type d)
[ -z "$left" ] || fail "make uninstall after make deb left"$'\n'"$left"

# --- what the package holds ---
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kirvo ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"

# Owner, mode and path of every entry, as "0/0 -rw-r--r-- ./usr/...".
listing=$(dpkg-deb --fsys-tarfile "$deb" | tar --numeric-owner -tvf - |
          while read -r mode owner _ _ _ path; do echo "$owner $mode $path"; done)
not_root=$(grep -v '^0/0 ' <<<"$listing" || true)
[ -z "$not_root" ] || fail "not owned by root:"$'\n'"$not_root"
files=$(grep -v '/$' <<<"$listing" | cut -d' ' -f2- | sort -k2)
expected_files=$'-rwxr-xr-x ./usr/bin/kirvo\n-rw-r--r-- ./usr/share/bash-completion/completions/kirvo\n-rw-r--r-- ./usr/share/doc/kirvo/changelog.gz\n-rw-r--r-- ./usr/share/doc/kirvo/copyright\n-rw-r--r-- ./usr/share/man/man1/kirvo.1.gz'
[ "$files" = "$expected_files" ] || fail "package files:"$'\n'"$files"
odd_dirs=$(grep '/$' <<<"$listing" | grep -v '^0/0 drwxr-xr-x ' || true)
[ -z "$odd_dirs" ] || fail "directory modes:"$'\n'"$odd_dirs"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
# gzip -9n: no file name, no time stamp, best compression (FLG 0, MTIME 0, XFL 2).
for gz in usr/share/man/man1/kirvo.1.gz usr/share/doc/kirvo/changelog.gz; do
  header=$(od -An -tx1 -N9 "$root/$gz" | tr -d ' \n')
  [ "$header" = 1f8b08000000000002 ] || fail "$gz header $header"
done
cmp <(gzip -dc "$root/usr/share/man/man1/kirvo.1.gz") "$source_dir/kirvo.1" || fail "packaged man page differs"
cmp "$root/usr/share/bash-completion/completions/kirvo" "$source_dir/completion/kirvo" ||
  fail "packaged completion differs"
changelog_version=$(gzip -dc "$root/usr/share/doc/kirvo/changelog.gz" | sed -n '1s/^kirvo (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$version" ] || fail "changelog's last entry is '$changelog_version', not $version"
# The copyright file grants the licence of LICENSE, word for word.
# The text is the body of the stand-alone "License: Expat" paragraph.
granted=$(awk 'body; NR > 1 && previous == "" && /^License: Expat$/ { body = 1 } { previous = $0 }' \
            "$root/usr/share/doc/kirvo/copyright" | sed -e 's/^ //' -e 's/^\.$//')
licence=$(sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE")
[ -n "$granted" ] && [ "$granted" = "$licence" ] || fail "copyright file does not grant LICENSE"
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$root/usr/share/doc/kirvo/copyright" || fail "copyright file is not in the machine-readable format"

# Built as Debian builds its packages: a position-independent executable, relocations read-only
# and bound at start, the stack protector, the C++ run-time shared, fortified libc calls.
program=$root/usr/bin/kirvo
# Each tool's whole output first: under pipefail a grep -q that stops reading fails the pipe.
header=$(readelf -h "$program")
grep -q 'Type: *DYN' <<<"$header" || fail "the program is not position-independent"
dynamic=$(readelf -d "$program")
grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "the program is not marked PIE"
grep -q '(FLAGS).*BIND_NOW' <<<"$dynamic" || fail "the program's relocations are not bound at start"
segments=$(readelf -lW "$program")
grep -q GNU_RELRO <<<"$segments" || fail "the program has no read-only relocations"
grep -q 'NEEDED.*\[libstdc++\.so' <<<"$dynamic" || fail "the C++ run-time is linked in"
[[ "$(field Depends)" == *libstdc++6* ]] || fail "Depends: $(field Depends)"
symbols=$(nm -D "$program")
grep -q ' __stack_chk_fail' <<<"$symbols" || fail "no stack protector"
grep -q -- '-D_FORTIFY_SOURCE=' "$build_dir/deb/compile_commands.json" || fail "not fortified"

# The packaged (stripped) program lists the samples as the built one does.
cd "$source_dir"
cmp <("$root/usr/bin/kirvo" 'samples/*.*') <("$build_dir/kirvo" 'samples/*.*') || fail "packaged program's listing differs"

# --- lintian ---
if ! command -v lintian >/dev/null; then
  echo "lintian is not installed: package not checked with it"
  exit 77
fi
status=0
report=$(lintian --fail-on error,warning "$deb" 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$report" || true
[ $status = 0 ] || fail "lintian"
echo "package $(basename "$deb") passes lintian"
