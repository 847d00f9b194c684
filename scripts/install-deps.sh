#!/usr/bin/env bash
# Installs the build and test tools when a fresh machine lacks them; does nothing otherwise.
# With the argument "fuzz": what `make fuzz` needs besides, clang and its libFuzzer runtime.
set -euo pipefail
missing=()
if [ "${1:-}" = fuzz ]; then
    command -v clang++ >/dev/null || missing+=(clang)
    command -v python3 >/dev/null || missing+=(python3)
    compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
        missing+=(libclang-rt-dev)
fi
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v make >/dev/null || missing+=(make)
[ -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] || \
  [ -f /usr/lib/cmake/GTest/GTestConfig.cmake ] || missing+=(libgtest-dev)
# The DOS program's tests run it in DOSBox.
command -v dosbox >/dev/null || missing+=(dosbox)
# The manual-page, bash-completion and Debian-package tests.
command -v man >/dev/null || missing+=(man-db)
command -v groff >/dev/null || missing+=(groff-base)
command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
[ -f /usr/share/bash-completion/bash_completion ] || missing+=(bash-completion)


[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
