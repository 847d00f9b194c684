#!/bin/sh
# drop_section_headers.sh FILE - cuts the section header table and its names off a static ELF.
#
# The kernel loads a program from its program headers alone; the section headers, which a
# stripped stub carries only for tools, cost a few hundred of the bytes it must stay under.
# The file is cut after the last byte any loadable segment maps, and the ELF header stops
# pointing at the section table. Works on little-endian 64-bit ELF files.
set -e
file=$1
number() { od -An -t u"$2" -j "$1" -N "$2" "$file" | tr -d ' '; }

program_headers=$(number 32 8)
entry_size=$(number 54 2)
entry_count=$(number 56 2)
end=0
i=0
while [ "$i" -lt "$entry_count" ]; do
    header=$((program_headers + i * entry_size))
    if [ "$(number "$header" 4)" -eq 1 ]; then   # PT_LOAD
        segment_end=$(($(number $((header + 8)) 8) + $(number $((header + 32)) 8)))
        [ "$segment_end" -gt "$end" ] && end=$segment_end
    fi
    i=$((i + 1))
done
[ "$end" -gt 0 ]
# e_shoff (8 bytes at 40), then e_shnum and e_shstrndx (2 bytes each at 60).
printf '\0\0\0\0\0\0\0\0' | dd of="$file" bs=1 seek=40 count=8 conv=notrunc status=none
printf '\0\0\0\0' | dd of="$file" bs=1 seek=60 count=4 conv=notrunc status=none
truncate -s "$end" "$file"
