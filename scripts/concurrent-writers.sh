#!/usr/bin/env bash
# Two keyfort-cli writers on one database at once: how many changes are lost.
#
#   scripts/concurrent-writers.sh [KEYFORT_CLI] [ADD_ROUNDS] [PASSWD_ROUNDS]
#
# Round of two adds: two "add" commands start together, each with its own entry
# name; a round loses a change when one of the two entries is missing afterwards.
# Round of add beside passwd: "passwd" and "add" start together on a new
# database; a round undoes the password change when passwd succeeded but the
# file no longer opens with the new password.
set -u
cli=${1:-build/bin/keyfort-cli}
add_rounds=${2:-100}
passwd_rounds=${3:-50}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

db=$work/adds.kfdb
printf 'abcdef\nabcdef\n' | "$cli" create "$db" || exit 1
failed=0
for i in $(seq 1 "$add_rounds"); do
    echo abcdef | "$cli" add "$db" WebSite "a$i" 2>/dev/null &
    first=$!
    echo abcdef | "$cli" add "$db" WebSite "b$i" 2>/dev/null &
    second=$!
    wait $first || failed=$((failed + 1))
    wait $second || failed=$((failed + 1))
done
names=$(echo abcdef | "$cli" ls "$db" WebSite)
lost_rounds=0
lost_entries=0
for i in $(seq 1 "$add_rounds"); do
    missing=0
    grep -qx "a$i" <<<"$names" || missing=$((missing + 1))
    grep -qx "b$i" <<<"$names" || missing=$((missing + 1))
    [ $missing -gt 0 ] && lost_rounds=$((lost_rounds + 1))
    lost_entries=$((lost_entries + missing))
done
echo "add beside add: $lost_rounds of $add_rounds rounds lost a change ($lost_entries entries lost, $failed commands failed)"

undone=0
add_refused=0
add_lost=0
for i in $(seq 1 "$passwd_rounds"); do
    db=$work/passwd$i.kfdb
    printf 'abcdef\nabcdef\n' | "$cli" create "$db" || exit 1
    printf 'abcdef\nsecond\nsecond\n' | "$cli" passwd "$db" 2>/dev/null &
    passwd=$!
    echo abcdef | "$cli" add "$db" WebSite e 2>/dev/null &
    add=$!
    passwd_ok=0
    add_ok=0
    wait $passwd && passwd_ok=1
    wait $add && add_ok=1
    if [ $passwd_ok = 1 ] && ! echo second | "$cli" groups "$db" >/dev/null 2>&1; then
        undone=$((undone + 1))
    fi
    [ $add_ok = 0 ] && add_refused=$((add_refused + 1))
    if [ $add_ok = 1 ] && ! { echo second | "$cli" ls "$db" WebSite 2>/dev/null || echo abcdef | "$cli" ls "$db" WebSite 2>/dev/null; } | grep -qx e; then
        add_lost=$((add_lost + 1))
    fi
done
echo "add beside passwd: $undone of $passwd_rounds rounds undid the password change" \
    "($add_lost adds lost, $add_refused adds refused because the password had changed)"
