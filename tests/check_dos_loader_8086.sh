#!/usr/bin/env bash
# check_dos_loader_8086.sh SOURCE BUILD - the DOS loader runs nothing but 8086 instructions
# before its processor check.
#
# Everything from the loader's first byte up to the label `cpu_checked` must be an instruction
# an 8086 has: each one's opcode (after any 8086 prefixes) is held against the opcodes the 186
# and later added (0F: two-byte opcodes; 60-6F: pusha, popa, bound, arpl, the FS, GS, operand
# and address size prefixes, push of an immediate, imul by an immediate, ins, outs; C0 and C1:
# shifts by an immediate; C8 and C9: enter, leave; D6 and F1: not 8086 opcodes either).
set -euo pipefail
build=$2
object=$build/unpack_dos.o
[ -f "$object" ] || { echo "no $object: build the DOS program first"; exit 1; }

end=$(nm "$object" | awk '$3 == "cpu_checked" { print $1 }')
[ -n "$end" ] || { echo "the loader has no label cpu_checked"; exit 1; }
end=$((16#$end))
[ "$end" -gt 0 ] || { echo "cpu_checked is the loader's first byte"; exit 1; }

bad=0
count=0
while IFS=$'\t' read -r address bytes text; do
    address=$((16#${address%:}))
    [ "$address" -lt "$end" ] || break
    count=$((count + 1))
    set -- $bytes
    while [[ "$1" =~ ^(26|2e|36|3e|f0|f2|f3)$ ]] && [ $# -gt 1 ]; do shift; done
    case $1 in
        0f|6[0-9a-f]|c0|c1|c8|c9|d6|f1)
            echo "not an 8086 instruction before cpu_checked: $(printf '%04x' "$address"): $bytes $text"
            bad=1 ;;
    esac
    if [[ "$text" == *"(bad)"* ]]; then
        echo "not an instruction: $(printf '%04x' "$address"): $bytes"
        bad=1
    fi
done < <(objdump -d -M i8086 -z --insn-width=16 "$object" | grep -E '^ +[0-9a-f]+:' |
         sed -E 's/^ +//')
[ "$count" -gt 0 ] || { echo "no instructions before cpu_checked"; exit 1; }
[ "$bad" -eq 0 ] || exit 1
echo "the DOS loader: $count instructions, all 8086, before its processor check"
