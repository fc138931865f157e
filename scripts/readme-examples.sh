#!/usr/bin/env bash
# Regenerates the example sessions of README.md from the commands they show, or with
# --check fails when what the README shows differs from what the binary prints now.
#   scripts/readme-examples.sh [--check] BINARY [README]
# A session is a fenced block between "<!-- example: NAME -->" and "<!-- /example -->";
# its lines that begin with "$ " are its commands. They run in order, in one shell, in a
# fresh folder that holds a copy of samples/ (so `TavroImageResizer samples/ out/ 50%`
# prints the same relative paths as it does in the repository root), with the word
# TavroImageResizer standing for BINARY. Standard output is shown; standard error is
# captured apart, and each of its lines must stand as a line somewhere in the README's
# text (where it tells what goes to standard error).
set -euo pipefail

usage() {
    echo "usage: scripts/readme-examples.sh [--check] BINARY [README]" >&2
    exit 2
}
check=no
if [ "${1:-}" = --check ]; then
    check=yes
    shift
fi
[ $# -ge 1 ] && [ $# -le 2 ] || usage
root=$(cd "$(dirname "$0")/.." && pwd)
binary=$1
readme=${2:-$root/README.md}
case "$binary" in /*) ;; *) binary=$PWD/$binary ;; esac
[ -x "$binary" ] || { echo "not an executable: $binary" >&2; exit 2; }
[ -f "$readme" ] || { echo "no such file: $readme" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-readme-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Prints one session: its commands, each after "$ ", followed by what it printed.
run_session() { # name commands...
    local name=$1 dir="$work/$1" script="$work/$1.sh" command
    shift
    mkdir "$dir"
    cp -R "$root/samples" "$dir/samples"
    {
        printf 'TavroImageResizer() { %q "$@"; }\n' "$binary"
        for command in "$@"; do
            printf 'printf "%%s\\n" %q\n' "\$ $command"
            printf '%s\n' "$command"
        done
    } > "$script"
    (cd "$dir" && LC_ALL=C.UTF-8 bash "$script" 2> "$work/$name.err") || true
}

new="$work/README.md"
sessions=0
in_session=no
name="" fence="" commands=()
while IFS= read -r line || [ -n "$line" ]; do
    if [ "$in_session" = no ]; then
        printf '%s\n' "$line"
        if [[ $line =~ ^\<!--\ example:\ ([A-Za-z0-9_-]+)\ --\>$ ]]; then
            in_session=yes
            name=${BASH_REMATCH[1]} fence="" commands=()
        fi
        continue
    fi
    if [ "$line" = "<!-- /example -->" ]; then
        [ ${#commands[@]} -gt 0 ] || { echo "example '$name' shows no command" >&2; exit 1; }
        printf '%s\n' "${fence:-\`\`\`console}"
        run_session "$name" "${commands[@]}"
        printf '%s\n%s\n' '```' "$line"
        sessions=$((sessions + 1))
        in_session=no
    elif [ -z "$fence" ] && [[ $line == '```'* ]]; then
        fence=$line
    elif [[ $line == '$ '* ]]; then
        commands+=("${line#\$ }")
    fi
done < "$readme" > "$new"
[ "$in_session" = no ] || { echo "example '$name' has no <!-- /example --> line" >&2; exit 1; }
[ "$sessions" -gt 0 ] || { echo "no example sessions in $readme" >&2; exit 1; }

missing=no
for err in "$work"/*.err; do
    while IFS= read -r line; do
        if ! grep -qxF -- "$line" "$readme"; then
            echo "standard error of example '$(basename "$err" .err)' is not in the README: $line" >&2
            missing=yes
        fi
    done < "$err"
done

if [ "$check" = yes ]; then
    [ "$missing" = no ] || exit 1
    if ! diff -u --label "$readme" --label "regenerated" "$readme" "$new"; then
        echo "The README's examples differ from the program's output;" \
            "run scripts/readme-examples.sh BINARY to regenerate them." >&2
        exit 1
    fi
    echo "$sessions example sessions match."
elif cmp -s "$readme" "$new"; then
    echo "$sessions example sessions already up to date."
else
    cp "$new" "$readme"
    echo "Rewrote $sessions example sessions in $readme."
fi
