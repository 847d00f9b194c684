#!/bin/bash
# check_man.sh SRC BUILD - the manual pages kozpack(1) and kozmini(1) are sound and complete.
#
# Each page must render with `man -l`, carry the sections a manual page is expected to have,
# and pass `groff -man -ww -z` without a single warning. Completeness is checked against the
# programs themselves: every option that `kozpack --help` names must be in kozpack(1), and
# every text literal of the stub's core (its messages, banner, default own path and marker)
# must be in kozmini(1), compared on the rendered text with runs of blanks made one.
set -u
src=${1:?usage: check_man.sh SRC BUILD}
build=${2:?usage: check_man.sh SRC BUILD}
status=0
fail() { echo "check_man: $*"; status=1; }

# The page as plain text on one long line per paragraph, blanks squeezed.
rendered() { groff -man -Tascii -P-cbou -rLL=3000n "$1" 2>/dev/null | tr -s ' \n' '  '; }

for page in kozpack kozmini; do
    file=$build/man/$page.1
    [[ -f $file ]] || { fail "$file is missing"; continue; }
    warnings=$(groff -man -ww -z "$file" 2>&1)
    [[ -z $warnings ]] || fail "groff warns about $page.1:"$'\n'"$warnings"
    text=$(MANWIDTH=80 man -l "$file" 2>&1) || fail "man -l $page.1 fails: $text"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO"; do
        grep -q "^$section\$" <<<"$text" || fail "$page.1 has no $section section"
    done
done

kozpack_text=$(rendered "$build/man/kozpack.1")
# Quoted examples ('OUT -t') are not kozpack's own options.
help=$("$build/kozpack" --help | sed "s/'[^']*'//g") || fail "kozpack --help fails"
for option in $(grep -oE '(^|[ ,[])--?[a-zA-Z][a-zA-Z-]*' <<<"$help" | grep -oE -- '--?[a-zA-Z-]+' | sort -u); do
    [[ $kozpack_text == *"$option"* ]] || fail "kozpack.1 does not document $option"
done

kozmini_text=$(rendered "$build/man/kozmini.1")
# Every text literal of the core, but for compile-time checks, section names and the table of
# switch letters and long option words: messages, the banner, the default own path and the marker.
messages=$(ls "$src"/src/{base,driver,archive,output,decode,extract}/*.cpp 2>/dev/null |
    grep -v '_test\.cpp$' | xargs cat | perl -0pe 's/static_assert\s*\([^;]*;//g' |
    grep -Ev '^ *//|#include|gnu::section|SWITCH_LETTERS|LONG_OPTIONS' |
    grep -oE '"([^"\\]|\\.)*"' | sed -e 's/^"//' -e 's/"$//' -e 's/\\[0nr]//g' |
    grep -E '[A-Za-z]{2}' | sed -e 's/^ *//' -e 's/ *$//' | tr -s ' ' | sort -u)
count=0
while IFS= read -r message; do
    [[ -z $message ]] && continue
    count=$((count + 1))
    [[ $kozmini_text == *"$message"* ]] || fail "kozmini.1 does not explain \"$message\""
done <<<"$messages"
((count >= 10)) || fail "found only $count stub messages in the sources; the search is broken"
((status == 0)) && echo "check_man: both pages render without warnings; $count stub messages documented"
exit $status
