#!/usr/bin/env bash
# install-deps.sh [build|test|fuzz] - installs the tools one job needs when a fresh machine
# lacks them; does nothing otherwise.
#   build  what `make` and `make demo` need: cmake, g++, make
#   test   (the default) what `make test` needs besides: GoogleTest, DOSBox for the DOS
#          program's tests, and the tools of the manual-page, completion and package checks
#   fuzz   what `make fuzz` needs besides the build: clang and its libFuzzer runtime
set -euo pipefail
profile=${1:-test}
case $profile in
    build|test|fuzz) ;;
    *) echo "usage: install-deps.sh [build|test|fuzz]" >&2; exit 2 ;;
esac
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v make >/dev/null || missing+=(make)
if [ "$profile" = test ]; then
    [ -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] ||
        [ -f /usr/lib/cmake/GTest/GTestConfig.cmake ] || missing+=(libgtest-dev)
    command -v dosbox >/dev/null || missing+=(dosbox)
    command -v man >/dev/null || missing+=(man-db)
    command -v groff >/dev/null || missing+=(groff-base)
    command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
    [ -f /usr/share/bash-completion/bash_completion ] || missing+=(bash-completion)
fi
if [ "$profile" = fuzz ]; then
    command -v clang++ >/dev/null || missing+=(clang)
    command -v python3 >/dev/null || missing+=(python3)
    compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
        missing+=(libclang-rt-dev)
fi

[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
