# Sourced by the install and package tests: a scratch folder removed at exit, and failures
# counted so that every check is reported before the test ends.
#   . checks.sh NAME    (the scratch folder's name part)
work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-$1-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
show() { sed 's/^/    /' "$1" >&2; }
