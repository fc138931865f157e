#!/usr/bin/env bash
# Runs tavro-cluster with the built program and checks what it reports: the most severe
# shard status (2, then 1, then 3, then 0) with a stand-in program whose shards end as a
# table says, a shard of only damaged images, a killed shard and a host that cannot be
# reached; the shards that failed named with their hosts and output folders; a results
# folder that holds the user's files left alone; and, where an sshd can be started on a
# loopback port with keys made for the test, the shards over ssh to this host with the
# slots of a `4/host` login.
#   tests/cluster/cluster-test.sh TAVRO_CLUSTER PROGRAM
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: cluster-test.sh TAVRO_CLUSTER PROGRAM" >&2; exit 2; }
cluster=$(realpath "$1")
program=$(realpath "$2")
command -v parallel > /dev/null ||
    { echo "SKIP: GNU parallel is not installed (scripts/install-deps.sh installs it)"; exit 77; }

source=$(cd "$(dirname "$0")/../.." && pwd)
. "$source/tests/install/checks.sh" cluster
export LC_ALL=C.UTF-8 TMPDIR=$work
cd "$work"

# A stand-in for the program: shard K does what the line "K action" of its control file
# says (an exit status, "kill" or "sleep"), else runs the built program.
mkdir stub
ln -s "$program" stub/real
cat > stub/TavroImageResizer <<'STUB'
#!/usr/bin/env bash
here=$(dirname "$0")
shard=${2%/*}
action=$(awk -v k="$shard" '$1 == k { print $2 }' "$here/control" 2> /dev/null)
case $action in
kill) kill -KILL $$ ;;
sleep) sleep 1; exec "$here/real" "$@" ;;
[0-9]*) exit "$action" ;;
*) exec "$here/real" "$@" ;;
esac
STUB
chmod +x stub/TavroImageResizer
: > stub/control
export PATH=$work/stub:$PATH

# Twelve images; the images of shard 1 of 4 are then found by resizing that shard alone.
mkdir -p images/a
for i in $(seq 0 11); do
    cp "$source/samples/logo.png" "images/a/img$i.png"
done
"$program" images/ whole/ 50% > whole.out 2>&1
"$program" --shard 1/4 images/ probe/ 50% > probe.out 2>&1
mapfile -t shard1 < <(sed -n 's|^ResizedImageSize: .*  probe/||p' probe.out)
[ ${#shard1[@]} -gt 0 ] || { show probe.out; echo "FAIL: shard 1 of 4 owns no image" >&2; exit 1; }

# expect NAME STATUS OUT_FILE [LINE ...]: the status and the exact output.
expect() {
    local name=$1 status=$2 out=$3
    shift 3
    if [ "$got" -ne "$status" ]; then
        fail "$name: tavro-cluster ended with $got, not $status"
        show "$out"
    fi
    if [ $# -gt 0 ] && ! diff -u <(printf '%s\n' "$@") "$out" > diff.out; then
        fail "$name: the summary differs"
        show diff.out
    fi
}
run() {
    got=0
    "$cluster" "$@" > run.out 2> run.err || got=$?
}
summaryFailed() {
    echo "Failed: $1 of 4 shards failed; resized $2 files of the folder 'images/' into the folder '$3'; shard output in $4"
}
shardLine() { # INDEX RESULTS HOW
    echo "Shard $1 on this machine $3; its output is in $2/shard$1/"
}

# The most severe status wins; every shard that did not end with 0 is named.
while read -r name statuses expected; do
    read -r s0 s1 s2 s3 <<< "${statuses//_/ }"
    printf '0 %s\n1 %s\n2 %s\n3 %s\n' "$s0" "$s1" "$s2" "$s3" > stub/control
    run --results "res-$name" 4 images/ "out-$name/" 50%
    lines=()
    failed=0
    for index in 0 1 2 3; do
        action=$(awk -v k=$index '$1 == k { print $2 }' stub/control)
        case $action in
        0) continue ;;
        1) how="failed, status 1" ;;
        2) how="was given wrong arguments, status 2" ;;
        3) how="finished with images that got no copy, status 3" ;;
        127) how="found no TavroImageResizer on its PATH (exit 127), status 1" ;;
        kill) how="was killed by signal 9, status 1" ;;
        esac
        failed=$((failed + 1))
        lines+=("$(shardLine $index "res-$name" "$how")")
    done
    expect "$name" "$expected" run.out \
        "$(summaryFailed $failed 0 "out-$name/" "res-$name")" "${lines[@]}"
done << 'TABLE'
partial  0_3_0_0  3
failed   3_1_3_0  1
killed   0_0_kill_3  1
missing  127_0_3_0  1
usage    1_kill_2_3  2
TABLE
: > stub/control

# The real program: every image of shard 1 damaged. One plain run of that tree ends with
# the status of a partial failure, and so do the shards together.
mkdir damaged
cp -r images damaged/
for name in "${shard1[@]}"; do
    head -c 300 "images/$name" > "damaged/images/$name"
done
cd damaged
plain=0
"$program" images/ plain/ 50% > plain.out 2> plain.err || plain=$?
run --results res 4 images/ out/ 50%
if [ "$plain" -eq 3 ]; then
    expect "only damaged images in shard 1" 3 run.out \
        "$(summaryFailed 1 $((12 - ${#shard1[@]})) out/ res)" \
        "$(shardLine 1 res "finished with images that got no copy, status 3")"
    diff -r plain out > /dev/null || fail "the shards' tree differs from one run's"
else
    echo "SKIP: a plain run with damaged images ends with $plain, not 3; not compared"
fi
cd ..

# A shard killed and a host that cannot be reached count as failed (1), over a shard that
# finished with failed images (3); the other shards' copies are made.
echo "2 kill" > stub/control
run --results res-kill 4 images/ out-kill/ 50%
expect "shard 2 killed" 1 run.out \
    "$(summaryFailed 1 "$(find out-kill -type f | wc -l)" out-kill/ res-kill)" \
    "$(shardLine 2 res-kill "was killed by signal 9, status 1")"
: > stub/control
run --sshlogin : --sshlogin nohost.invalid --results res-host 2 "$work/images/" "$work/out-host/" 50%
[ "$got" -eq 1 ] || { fail "with a host that cannot be reached tavro-cluster ended with $got, not 1"; show run.out; }
grep -qx "Shard [01] on nohost.invalid could not reach its host through ssh (exit 255), status 1; its output is in res-host/shard[01]/" run.out ||
    { fail "the shard on the unreachable host is not named"; show run.out; }

# The program's own options reach every shard as given, and the shards together make the
# copies of one run with them.
"$program" --fit --shrink-only --quality 82 --format webp --keep-metadata --keep-location --jobs 1 \
    images/ boxed-whole/ 16,9 > boxed.out 2>&1
run --fit --shrink-only --quality 82 --format webp --keep-metadata --keep-location --jobs 1 \
    --results res-boxed 4 images/ boxed/ 16,9
expect "options passed on" 0 run.out
for index in 0 1 2 3; do
    [ "$(sed -n 's/^ResizedImageSize: width=\([0-9]*\) height=\([0-9]*\) .*/\1x\2/p' \
        "res-boxed/shard$index/stdout" | sort -u | tr '\n' ' ')" = \
        "$(sed -n 's/^ResizedImageSize: width=\([0-9]*\) height=\([0-9]*\) .*/\1x\2/p' \
            boxed.out | sort -u | tr '\n' ' ')" ] ||
        fail "shard $index made copies of other sizes than one run with the options"
done
diff -r boxed-whole boxed > /dev/null || fail "the shards' tree differs from one run's with the options"
if command -v getfattr > /dev/null; then
    getfattr --only-values -n user.tavro.source boxed/a/img0.webp 2> /dev/null |
        grep -qx 'copy=fit,shrink-only,quality=82,format=webp,keep-metadata,keep-location' ||
        fail "a shard's copy does not record the options"
fi
# --all-formats reaches every shard: each copies the .webp sources it owns (PNG content,
# written as WebP), and together they make one run's tree.
mkdir -p formats/a
for i in $(seq 0 7); do
    cp "$source/samples/logo.png" "formats/a/img$i.webp"
done
"$program" --all-formats formats/ formats-whole/ 50% > formats.out 2>&1
run --all-formats --results res-formats 4 formats/ formats-out/ 50%
expect "--all-formats passed on" 0 run.out
[ "$(find formats-out -name '*.webp' | wc -l)" -eq 8 ] || fail "the shards did not copy every .webp source"
diff -r formats-whole formats-out > /dev/null || fail "the shards' tree differs from one run's with --all-formats"
run --fill --fit --results res-excl 4 images/ excl/ 16,9
[ "$got" -eq 2 ] || fail "with options that exclude each other tavro-cluster ended with $got, not 2"

# The results folder: one with the user's files in it is refused and left as it was; in
# its own folder a run removes only the shard folders and log it made there.
mkdir -p mine/shard9-my-notes mine/shard2019-photos mine/shard1
echo notes > mine/shard1.txt
echo photo > mine/shard2019-photos/p.jpg
run --results mine 4 images/ out-mine/ 50%
expect "a folder with the user's files" 1 run.err \
    "tavro-cluster: the results folder 'mine' is not empty and was not made by tavro-cluster"
[ "$(find mine | sort | tr '\n' ' ')" = "mine mine/shard1 mine/shard1.txt mine/shard2019-photos mine/shard2019-photos/p.jpg mine/shard9-my-notes " ] ||
    fail "the refused results folder was changed: $(find mine | sort | tr '\n' ' ')"
[ ! -e out-mine ] || fail "a refused run wrote copies"
run --results ours 4 images/ out-ours/ 50%
expect "a new results folder" 0 run.out
mkdir -p ours/shard9-my-notes ours/shard12
echo notes > ours/shard1.txt
run --results ours 2 images/ out-ours/ 50%
expect "its own results folder again" 0 run.out
[ "$(cd ours && ls -A | tr '\n' ' ')" = ".tavro-cluster joblog shard0 shard1 shard1.txt shard12 shard9-my-notes " ] ||
    fail "the second run into its own folder left: $(cd ours && ls -A | tr '\n' ' ')"

# Over ssh to this host: a private sshd on a loopback port with a host key and a user key
# made here, whose sessions find the stand-in first on PATH.
startSshd() {
    [ -x /usr/sbin/sshd ] && command -v ssh-keygen > /dev/null || return 1
    [ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd
    mkdir ssh
    ssh-keygen -q -t ed25519 -N '' -f ssh/host_key &&
        ssh-keygen -q -t ed25519 -N '' -f ssh/user_key || return 1
    cp ssh/user_key.pub ssh/authorized_keys
    local port attempt
    for attempt in 1 2 3 4 5; do
        port=$((20000 + RANDOM % 40000))
        cat > ssh/sshd_config << CONFIG
ListenAddress 127.0.0.1:$port
HostKey $work/ssh/host_key
AuthorizedKeysFile $work/ssh/authorized_keys
PidFile $work/ssh/sshd.pid
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
SetEnv PATH=$PATH TMPDIR=$work
CONFIG
        cat > ssh/config << CONFIG
Host tavro-test-host
    HostName 127.0.0.1
    Port $port
    User $(id -un)
    IdentityFile $work/ssh/user_key
    IdentitiesOnly yes
    UserKnownHostsFile $work/ssh/known_hosts
    BatchMode yes
    LogLevel ERROR
CONFIG
        echo "[127.0.0.1]:$port $(cat ssh/host_key.pub)" > ssh/known_hosts
        /usr/sbin/sshd -D -e -f "$work/ssh/sshd_config" 2> ssh/sshd.log &
        sshd=$!
        for _ in $(seq 50); do
            if ssh -F ssh/config tavro-test-host true 2> /dev/null; then
                return 0
            fi
            kill -0 "$sshd" 2> /dev/null || break
            sleep 0.1
        done
        kill "$sshd" 2> /dev/null || true
        wait "$sshd" 2> /dev/null || true
    done
    return 1
}
sshd=""
trap '[ -z "$sshd" ] || kill "$sshd" 2> /dev/null; rm -rf "$work"' EXIT
if ! startSshd; then
    [ ! -f ssh/sshd.log ] || show ssh/sshd.log
    echo "SKIP: no sshd could be started on a loopback port (openssh-server is needed);" \
        "the shards over ssh were not tried"
else
    export PARALLEL_SSH="ssh -F $work/ssh/config"
    # The shards together write one run's tree, through the login's own four slots.
    run --sshlogin 4/tavro-test-host --results res-ssh 4 "$work/images/" "$work/out-ssh/" 50%
    expect "over ssh" 0 run.out
    diff -r whole out-ssh > /dev/null || fail "the tree written over ssh differs from one run's"
    # The most shards running at once: 4 with a login's `4/`, 1 for a login without one.
    atOnce() {
        awk -F'\t' 'NR > 1 { printf "%.3f 1\n%.3f -1\n", $3, $3 + $4 }' "$1" |
            sort -k1,1n -k2,2n |
            awk '{ now += $2; if (now > most) most = now } END { print most }'
    }
    printf '0 sleep\n1 sleep\n2 sleep\n3 sleep\n' > stub/control
    for login in 4/tavro-test-host tavro-test-host; do
        run --sshlogin "$login" --results res-slots 4 "$work/images/" "$work/out-slots/" 50%
        expect "slots of $login" 0 run.out
        want=$([ "$login" = tavro-test-host ] && echo 1 || echo 4)
        [ "$(atOnce res-slots/joblog)" = "$want" ] ||
            { fail "with --sshlogin $login $(atOnce res-slots/joblog) shards ran at once, not $want"; show res-slots/joblog; }
    done
    # A shard killed over ssh counts as failed, over one that finished with failed images.
    printf '1 kill\n3 3\n' > stub/control
    run --sshloginfile <(echo 2/tavro-test-host) --results res-sshkill 4 "$work/images/" "$work/out-sshkill/" 50%
    [ "$got" -eq 1 ] || { fail "with a shard killed over ssh tavro-cluster ended with $got, not 1"; show run.out; }
    grep -q "^Shard 1 on tavro-test-host was killed by signal 9" run.out ||
        { fail "the shard killed over ssh is not named"; show run.out; }
    : > stub/control
fi

[ "$failures" -eq 0 ] || exit 1
echo "tavro-cluster: statuses, failed shards, results folder and ssh ok"
