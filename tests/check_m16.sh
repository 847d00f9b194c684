#!/bin/bash
# check_m16.sh SRC BUILD - the core still builds for 16-bit real mode and needs nothing but DOS.
#
# Compiles every core source (base, archive, output, decode, extract, driver; no tests) with g++
# -m16 as a freestanding unit, once as the DOS build (KOZ_DOS: the compact paths) and once with
# the fast paths, which must not need libgcc either; links each build's objects into one
# relocatable object, and fails when that object still needs anything besides the dos_ host operations and memcpy/memset/memmove (a 64-bit
# division calling libgcc, a libc routine, a stray C++ runtime hook), or when any object carries
# global constructors, which the stub's start-up never runs. Works in BUILD/check_m16.
set -u
src=${1:?usage: check_m16.sh SRC BUILD}
build=${2:?usage: check_m16.sh SRC BUILD}
work=$build/check_m16
rm -rf "$work" && mkdir -p "$work" || exit 1

sources=()
for file in "$src"/src/{base,archive,output,decode,extract,driver}/*.cpp; do
    [[ -e $file && $file != *_test.cpp ]] && sources+=("$file")
done
if ((${#sources[@]} == 0)); then
    echo "check_m16: no core sources yet"
    exit 0
fi

status=0
for variant in dos fast; do
    # The build gives the driver the project's version (the Linux stub's --version).
    defines=(-DKOZ_VERSION='"0"'); [[ $variant == dos ]] && defines+=(-DKOZ_DOS)
    objects=()
    for file in "${sources[@]}"; do
        object=$work/${variant}_$(basename "$(dirname "$file")")_$(basename "$file" .cpp).o
        g++ -m16 -std=c++20 -ffreestanding -fno-exceptions -fno-rtti -fno-pie -Os "${defines[@]}" \
            -I "$src/src" -c "$file" -o "$object" ||
            { echo "check_m16: $file does not compile ($variant build)"; exit 1; }
        objects+=("$object")
    done

    for object in "${objects[@]}"; do
        if objdump -h "$object" | grep -Eq '\.(init_array|ctors)'; then
            echo "check_m16: $(basename "$object") has global constructors"
            status=1
        fi
    done

    ld -m elf_i386 -r -o "$work/core_$variant.o" "${objects[@]}" || exit 1
    # Mangled koz::dos_... names begin _ZN3koz, then the length of the name, then dos_.
    unexpected=$(nm -u "$work/core_$variant.o" | awk '{print $2}' |
                 grep -Ev '^(_ZN3koz[0-9]+dos_[A-Za-z0-9_]*|memcpy|memset|memmove)$')
    if [[ -n $unexpected ]]; then
        echo "check_m16: the core ($variant build) needs more than the host operations:"
        echo "$unexpected" | sed 's/^/  /'
        status=1
    fi
done
((status == 0)) && echo "check_m16: ${#sources[@]} core sources, both builds, nothing needed but dos_ and mem*"
exit $status
