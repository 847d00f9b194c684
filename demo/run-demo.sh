#!/usr/bin/env bash
# run-demo.sh BUILD_DIR - packs demo/example into a self-extracting file with kozpack and runs
# that file into a fresh folder, so the console shows what a user of the file sees.
#
# git keeps neither empty folders nor file modes, so the empty folder and the read-only file
# are added to a copy of the example at run time.
set -euo pipefail
BUILD="$(cd "${1:?usage: run-demo.sh BUILD_DIR}" && pwd)"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
WORK="$BUILD/demo"

rm -rf "$WORK"
mkdir -p "$WORK"
cp -R "$HERE/example" "$WORK/example"
mkdir "$WORK/example/empty-folder"
printf 'This file came back read-only, as it was packed.\n' > "$WORK/example/read-only.txt"
chmod a-w "$WORK/example/read-only.txt"

cd "$WORK"
echo "\$ kozpack create -o example.run --comment ... example"
"$BUILD/kozpack" create -o example.run \
  --comment "kozmini demo: the example folder, packed by kozpack." example
echo
echo "\$ mkdir unpacked && cd unpacked && ../example.run"
mkdir unpacked
cd unpacked
status=0
../example.run || status=$?
echo
echo "(exit status $status)"
cd "$WORK"
if [ "$status" -eq 0 ] && diff -r example unpacked/example >/dev/null &&
   [ "$(stat -c %A unpacked/example/read-only.txt | cut -c3)" = - ] && [ -d unpacked/example/empty-folder ]; then
  echo "unpacked/example matches example: contents, empty folder and read-only file."
else
  echo "unpacked/example differs from example" >&2
  exit 1
fi
