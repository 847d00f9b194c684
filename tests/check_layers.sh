#!/bin/bash
# check_layers.sh SRC BUILD - the stub's folders form layers, and includes only point down.
#
# The layers, bottom to top, are those of CONTRIBUTING.md. A source of one layer (tests
# excluded) may include its own layer and those below it, never one above: so the host knows no
# archive or entry, and the decoder and the extraction do not call each other both ways.
set -u
src=${1:?usage: check_layers.sh SRC BUILD}
layers=(host base archive output decode extract driver)

rank() {
    local i
    for i in "${!layers[@]}"; do
        [[ ${layers[$i]} == "$1" ]] && { echo "$i"; return; }
    done
    echo -1
}

status=0
checked=0
for layer in "${layers[@]}"; do
    own=$(rank "$layer")
    for file in "$src"/src/"$layer"/*.{h,cpp}; do
        [[ -e $file && $file != *_test.cpp ]] || continue
        checked=$((checked + 1))
        while IFS= read -r included; do
            folder=${included%%/*}
            other=$(rank "$folder")
            if ((other < 0 || other > own)); then
                echo "check_layers: ${file#"$src"/} includes $included, above $layer"
                status=1
            fi
        done < <(sed -n 's/^#include "\([a-z_]*\/[^"]*\)".*/\1/p' "$file")
    done
done
((status == 0)) && echo "check_layers: $checked core files, every include points down"
exit $status
