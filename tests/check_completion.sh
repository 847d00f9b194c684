#!/bin/bash
# check_completion.sh SRC BUILD - the bash completion for kozpack offers what kozpack takes.
#
# Loads bash-completion and completions/kozpack into this shell and completes command lines
# as bash would: commands, each command's options, file names for operands and for the
# options that take a file; and every option that `kozpack --help` names is offered by the
# completion of some command.
set -u
src=$(cd "${1:?usage: check_completion.sh SRC BUILD}" && pwd)
build=$(cd "${2:?usage: check_completion.sh SRC BUILD}" && pwd)
status=0
fail() { echo "check_completion: $*"; status=1; }

framework=/usr/share/bash-completion/bash_completion
[[ -f $framework ]] || { echo "check_completion: $framework missing (make deps installs it)"; exit 1; }
# shellcheck disable=SC1090
source "$framework"
source "$src/completions/kozpack"

# complete WORD... : what bash offers for the last word of `kozpack WORD...`
complete_line() {
    COMP_WORDS=(kozpack "$@")
    COMP_CWORD=$#
    COMP_LINE="kozpack $*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _kozpack kozpack "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
    local want=$1
    shift
    local got
    got=$(complete_line "$@")
    [[ $got == "$want" ]] || fail "kozpack $*: offered '$got', expected '$want'"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/photos" && touch "$work/pack.exe" "$work/notes.txt"
cd "$work" || exit 1

expect "create" cr
expect "extract" ex
expect "--help --version" --
expect "--archive-only" create --arch
expect "--comment --comment-file" create --comm
expect "-- --force --max-size --max-total --overwrite --quiet --same-owner --same-permissions --stdout -o -p -q" extract -
expect "" extract --max-size 1
expect "" extract --max-total 1
expect "--dos-names --dos-only" create --dos-
expect "--json" list --j
expect "--quiet" test --q
expect "pack.exe" list pa
expect "photos" create -o x.exe ph
expect "photos" extract pack.exe ph
expect "notes.txt" create --comment-file no
expect "" create --comment no
expect "notes.txt" create -T no
expect "notes.txt" create --exclude-from no
expect "photos" create -C p
expect "" create --exclude p
expect "--exclude --exclude-from" create --excl
expect "--dos --dos-names --dos-only" create --dos

# Every option of the help text is offered somewhere.
offered=" $(for command in create list test extract; do complete_line "$command" -; echo; done | tr "\n" " ") $(complete_line -) "
help=$("$build/kozpack" --help | sed "s/'[^']*'//g")
for option in $(grep -oE '(^|[ ,[])--?[a-zA-Z][a-zA-Z-]*' <<<"$help" | grep -oE -- '--?[a-zA-Z-]+' | sort -u); do
    [[ $offered == *" $option "* ]] || fail "the completion never offers $option"
done
((status == 0)) && echo "check_completion: commands, options and file names complete"
exit $status
