#!/usr/bin/env bash
# Builds kozmini_<version>_<arch>.deb from a built tree and prints its path: what
# `cmake --install` puts below /usr, with kozpack stripped, the manual pages compressed and the
# licence as the copyright file, as Debian lays packages out.
# Usage: make-deb.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
out=$(cd "$2" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
version=$(head -n 1 "$source_dir/VERSION")
arch=$(dpkg --print-architecture)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root

umask 022
DESTDIR=$root cmake --install "$build" --prefix /usr --strip >/dev/null
doc=$root/usr/share/doc/kozmini
mv "$doc/LICENSE" "$doc/copyright"
gzip -9n "$root"/usr/share/man/man1/*.1

# The shared libraries kozpack needs, named as Debian's tables name their packages
# (the stubs are static and need none).
mkdir -p "$work/source/debian"
printf 'Source: kozmini\n\nPackage: kozmini\nArchitecture: any\n' >"$work/source/debian/control"
depends=$(cd "$work/source" && dpkg-shlibdeps -O "$root/usr/bin/kozpack" 2>/dev/null |
          sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "make-deb: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir "$root/DEBIAN"
(cd "$root" && find usr -type f | sort | xargs md5sum) >"$root/DEBIAN/md5sums"
installed_size=$(du -sk "$root/usr" | cut -f 1)
cat >"$root/DEBIAN/control" <<CONTROL
Package: kozmini
Version: $version
Architecture: $arch
Maintainer: the kozmini authors <kozmini@example.org>
Installed-Size: $installed_size
Depends: $depends
Section: utils
Priority: optional
Description: tiny self-extracting archive stub and its packer
 kozmini is a self-extracting archive stub of a few kilobytes: a static
 program with no libc to which a KOZ archive is appended. Running the
 combined file extracts its entries, restores dates, times and the
 read-only bit, and checks every entry's CRC-32.
 .
 kozpack packs files and folders into such self-extracting files or bare
 KOZ archives, and lists, tests and extracts them without running them.
CONTROL
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
deb=$out/kozmini_${version}_${arch}.deb
dpkg-deb --root-owner-group --build "$root" "$deb" >/dev/null
echo "$deb"
