#!/bin/bash
# check_without_gtest.sh SRC BUILD - the stub and the tools configure without GoogleTest.
#
# Configures SRC afresh in BUILD/check_without_gtest as if GoogleTest were not installed,
# and checks that the build offers kozmini and kozpack and leaves out only the test binary.
set -u
src=${1:?usage: check_without_gtest.sh SRC BUILD}
build=${2:?usage: check_without_gtest.sh SRC BUILD}
work=$build/check_without_gtest
rm -rf "$work"
if ! cmake -S "$src" -B "$work" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work.log" 2>&1; then
    cat "$work.log"
    echo "check_without_gtest: configuring without GoogleTest fails"
    exit 1
fi
targets=$(cmake --build "$work" --target help)
status=0
for target in kozmini kozpack; do
    grep -qw "$target" <<<"$targets" || { echo "check_without_gtest: no $target target"; status=1; }
done
if grep -qw koz_tests <<<"$targets"; then
    echo "check_without_gtest: koz_tests is built without GoogleTest"
    status=1
fi
rm -rf "$work" "$work.log"
((status == 0)) && echo "check_without_gtest: kozmini and kozpack configure without GoogleTest"
exit $status
