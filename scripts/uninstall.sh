#!/usr/bin/env bash
# Removes what `cmake --install BUILD --prefix PREFIX` installs (below $DESTDIR when set).
# The list of files comes from a trial install into a scratch folder, so it always matches
# the install rules; the folders that only kozmini uses go too once they are empty.
# Usage: uninstall.sh BUILD_DIR PREFIX
set -euo pipefail
build=$1
prefix=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
DESTDIR=$scratch cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$scratch" && find . ! -type d) | sort | while read -r file; do
  target=${DESTDIR:-}${file#.}
  if [ -e "$target" ] || [ -L "$target" ]; then
    rm -f "$target"
    echo "-- Removed: $target"
  fi
done
for dir in "$prefix/lib/kozmini" "$prefix/share/doc/kozmini"; do
  rmdir "${DESTDIR:-}$dir" 2>/dev/null || true
done
