#!/bin/bash
# check_deb.sh SRC BUILD - the Debian package installs, works and removes cleanly.
#
# Builds kozmini_<version>_<arch>.deb once from BUILD (scripts/make-deb.sh, as `make deb`
# does), checks its name and control fields, installs it with dpkg -i, packs a folder with
# the installed kozpack, runs the self-extracting file and compares what it restored, then
# purges the package and checks that its files are gone. Exits 77 (skipped) where dpkg may
# not install: not root, or a kozmini package is installed already (it is left alone).
set -u
src=$(cd "${1:?usage: check_deb.sh SRC BUILD}" && pwd)
build=$(cd "${2:?usage: check_deb.sh SRC BUILD}" && pwd)
status=0
fail() { echo "check_deb: $*"; status=1; }

if [[ $(id -u) -ne 0 ]]; then
    echo "check_deb: SKIPPED: installing a package needs root; run the tests as root to check it"
    exit 77
fi
if dpkg-query -W -f '${Status}' kozmini 2>/dev/null | grep -q installed; then
    echo "check_deb: SKIPPED: a kozmini package is installed on this machine; not touching it"
    exit 77
fi

work=$(mktemp -d)
installed=no
cleanup() {
    [[ $installed == yes ]] && dpkg -P kozmini >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

deb=$(bash "$src/scripts/make-deb.sh" "$build" "$work") || { echo "check_deb: make-deb failed"; exit 1; }
version=$(head -n 1 "$src/VERSION")
arch=$(dpkg --print-architecture)
[[ $(basename "$deb") == "kozmini_${version}_${arch}.deb" ]] || fail "package named $(basename "$deb")"
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == kozmini ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ $(field Maintainer) =~ ^.+\ \<.+@.+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[[ $(field Depends) == *"libc6 (>= "* ]] || fail "Depends: $(field Depends)"
[[ $(field Installed-Size) =~ ^[0-9]+$ ]] || fail "Installed-Size: $(field Installed-Size)"
[[ -n $(field Description) && -n $(field Section) && -n $(field Priority) ]] ||
    fail "Description, Section or Priority missing"

# Another engineer's apt or dpkg may hold the lock for a moment.
for _ in $(seq 30); do
    if dpkg -i "$deb" >"$work/dpkg.log" 2>&1; then installed=yes; break; fi
    grep -q lock "$work/dpkg.log" || break
    sleep 2
done
[[ $installed == yes ]] || { cat "$work/dpkg.log"; echo "check_deb: dpkg -i failed"; exit 1; }

files=$(dpkg -L kozmini)
for file in /usr/bin/kozpack /usr/lib/kozmini/kozmini /usr/share/man/man1/kozpack.1.gz \
            /usr/share/man/man1/kozmini.1.gz /usr/share/doc/kozmini/copyright \
            /usr/share/bash-completion/completions/kozpack; do
    grep -qx "$file" <<<"$files" || fail "the package does not hold $file"
done
mkdir -p "$work/data/notes" "$work/run"
seq 1 30000 >"$work/data/numbers.txt"
cp /usr/bin/kozpack "$work/data/notes/program.bin"
(cd "$work" && kozpack create -q -o run/data.exe --comment "from the package" data) ||
    fail "the installed kozpack cannot create"
[[ $(command -v kozpack) == /usr/bin/kozpack ]] || fail "kozpack on PATH is $(command -v kozpack)"
out=$(cd "$work/run" && ./data.exe) || fail "the self-extracting file fails: $out"
[[ $out == *"from the package"* ]] || fail "the comment is not shown"
diff -r "$work/data" "$work/run/data" >/dev/null || fail "the extracted files differ"
kozpack test -q "$work/run/data.exe" || fail "kozpack test fails"

dpkg -P kozmini >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -P failed"; }
installed=no
for file in /usr/bin/kozpack /usr/lib/kozmini /usr/share/doc/kozmini; do
    [[ ! -e $file ]] || fail "$file is left after removal"
done
((status == 0)) && echo "check_deb: $(basename "$deb") installs, packs, runs and removes cleanly"
exit $status
