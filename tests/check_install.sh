#!/bin/bash
# check_install.sh SRC BUILD - `make install` and `make uninstall` with PREFIX and DESTDIR.
#
# Installs into a scratch DESTDIR and checks the exact set of files and their modes: kozpack
# in bin/, every stub kozpack carries in lib/kozmini/, the two manual pages, the README, the
# licence and the bash completion. A copy of the installed kozpack, moved away from
# everything, must still pack a self-extracting file that runs and restores the data, with
# the installed stub in front. `make uninstall` must then remove exactly those files and
# leave a file of someone else's in the same folders.
set -u
src=$(cd "${1:?usage: check_install.sh SRC BUILD}" && pwd)
build=$(cd "${2:?usage: check_install.sh SRC BUILD}" && pwd)
status=0
fail() { echo "check_install: $*"; status=1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
prefix=/opt/koz-check
root=$stage$prefix

make -s -C "$src" BUILD="$build" install PREFIX="$prefix" DESTDIR="$stage" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "make install failed"; exit 1; }

stubs=$("$build/kozpack" --version | sed -n 's/^built-in stubs: //p' | grep -oE '[^ ]+ \(' | tr -d ' (')
[[ -n $stubs ]] || fail "kozpack --version names no built-in stub"
expected=$( {
    echo "755 bin/kozpack"
    for stub in $stubs; do echo "755 lib/kozmini/$stub"; done
    echo "644 share/man/man1/kozpack.1"
    echo "644 share/man/man1/kozmini.1"
    echo "644 share/doc/kozmini/README.md"
    echo "644 share/doc/kozmini/LICENSE"
    echo "644 share/bash-completion/completions/kozpack"
} | sort)
installed=$(cd "$root" && find . ! -type d -printf '%m %P\n' | sort)
[[ $installed == "$expected" ]] ||
    fail "installed files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$installed"))"

# A copy far from the build tree and from the installed stubs.
mkdir -p "$work/elsewhere" "$work/data/sub" "$work/run"
cp "$root/bin/kozpack" "$work/elsewhere/kp"
cp "$build/kozpack" "$work/data/sub/program.bin"
seq 1 20000 >"$work/data/numbers.txt"
version=$(head -n 1 "$src/VERSION")
[[ $("$work/elsewhere/kp" --version | head -n 1) == "kozpack $version" ]] ||
    fail "kozpack --version does not say $version"
(cd "$work" && env -i PATH=/usr/bin:/bin "$work/elsewhere/kp" create -q -o "$work/run/data.exe" data) ||
    fail "the moved kozpack cannot create"
stub=$root/lib/kozmini/kozmini
cmp -s -n "$(stat -c %s "$stub")" "$stub" "$work/run/data.exe" ||
    fail "the self-extracting file does not start with the installed stub"
(cd "$work/run" && ./data.exe '-*') || fail "the self-extracting file fails"
diff -r "$work/data" "$work/run/data" >/dev/null || fail "the extracted files differ"

touch "$root/bin/someone-else"
make -s -C "$src" BUILD="$build" uninstall PREFIX="$prefix" DESTDIR="$stage" >"$work/uninstall.log" 2>&1 ||
    { cat "$work/uninstall.log"; fail "make uninstall failed"; }
left=$(cd "$root" && find . ! -type d -printf '%P\n')
[[ $left == "bin/someone-else" ]] || fail "after uninstall, left: $left"
[[ ! -e $root/lib/kozmini && ! -e $root/share/doc/kozmini ]] || fail "kozmini's own folders are left"

((status == 0)) && echo "check_install: $(wc -l <<<"$expected") files installed, a moved kozpack works, uninstall cleans up"
exit $status
