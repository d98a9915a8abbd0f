#!/usr/bin/env bash
# Installs what the benchmark needs (Botan 2, for comparison only, and GNU time),
# builds the benchmark program and keyfort-cli in Release in build-bench/ and
# runs them: speed figures, then the peak memory of keyfort-cli on the large
# benchmark database.
set -euo pipefail
cd "$(dirname "$0")/.."
KEYFORT_WITH_BENCH=1 ./scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEYFORT_BUILD_BENCH=ON \
      -DKEYFORT_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench --target keyfort-bench keyfort-bench-help keyfort-cli
build-bench/bin/keyfort-bench "$@"

# Peak memory (maximum resident set size) of keyfort-cli reading the large database.
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
database=$folder/bench.kfdb
build-bench/bin/keyfort-bench --write-database "$database" >/dev/null
password='correct horse battery staple'
peak() { # command... ; prints the maximum resident set size in kB
    printf '%s\n' "$password" | /usr/bin/time -f '%M' -o "$folder/time" "$@" >/dev/null
    cat "$folder/time"
}
echo
echo "peak memory (max RSS), database file $(stat -c %s "$database") bytes:"
printf '  %-36s %8s kB\n' "keyfort-cli dump" "$(peak build-bench/bin/keyfort-cli dump "$database")"
printf '  %-36s %8s kB\n' "keyfort-cli export --csv" \
    "$(peak build-bench/bin/keyfort-cli export "$database" --csv)"
printf '  %-36s %8s kB\n' "keyfort-cli groups (no output size)" \
    "$(peak build-bench/bin/keyfort-cli groups "$database")"
printf '  %-36s %8s kB\n' "keyfort-cli --help (baseline)" "$(peak build-bench/bin/keyfort-cli --help)"

# keyfort-cli on the large database next to Botan's bare 8-bit CFB of its text:
# a save encrypts only from the first changed byte, a dump decrypts once. Best
# of 3 runs, wall and CPU (user + system) time.
read -r bare_encrypt bare_decrypt < <(build-bench/bin/keyfort-bench --bare-cipher "$database")
run=0
measure() { # command... ; prints "WALL_MS CPU_MS", the best of 3 runs each
    local best_wall=999999 best_cpu=999999 wall cpu
    for _ in 1 2 3; do
        run=$((run + 1))
        printf '%s\n' "$password" | /usr/bin/time -f '%e %U %S' -o "$folder/time" \
            "${@//@N@/$run}" >/dev/null
        read -r wall user system <"$folder/time"
        wall=$(awk -v w="$wall" 'BEGIN { printf "%d", w * 1000 }')
        cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%d", (u + s) * 1000 }')
        ((wall < best_wall)) && best_wall=$wall
        ((cpu < best_cpu)) && best_cpu=$cpu
    done
    echo "$best_wall $best_cpu"
}
ratio() { # NAME BARE_MS GOAL command...
    local name=$1 bare=$2 goal=$3
    shift 3
    read -r wall cpu < <(measure "$@")
    printf '  %-40s %6s ms wall %6s ms CPU   bare %6s ms   ratio %5s wall %5s CPU   goal <= %s\n' "$name" \
        "$wall" "$cpu" "$bare" "$(awk -v a="$wall" -v b="$bare" 'BEGIN { printf "%.2f", a / b }')" \
        "$(awk -v a="$cpu" -v b="$bare" 'BEGIN { printf "%.2f", a / b }')" "$goal"
}
echo
echo "keyfort-cli on the database next to Botan's bare Twofish/CFB(8) of its text (best of 3):"
ratio "add, change in the last group / encrypt" "$bare_encrypt" 0.5 \
    build-bench/bin/keyfort-cli add "$database" "Group 99" "Added @N@" --field 1=me
ratio "add, change in the first group / encrypt" "$bare_encrypt" 1.0 \
    build-bench/bin/keyfort-cli add "$database" "Group 0" "Added @N@" --field 1=me
ratio "dump / decrypt" "$bare_decrypt" 0.6 build-bench/bin/keyfort-cli dump "$database"

# Standard input: a 10 MB field value read by keyfort-cli add (the wall time
# includes encrypting the database with it; the system time is the reading).
small=$folder/small.kfdb
printf 'abcdef\nabcdef\n' | build-bench/bin/keyfort-cli create "$small"
{
    printf 'abcdef\n'
    head -c 10000000 /dev/zero | tr '\0' v
    echo
} >"$folder/input"
/usr/bin/time -f '%e %S' -o "$folder/time" build-bench/bin/keyfort-cli add "$small" WebSite big --field 1=- \
    <"$folder/input"
read -r wall system <"$folder/time"
echo
printf 'keyfort-cli add, a 10 MB field from standard input: %s s wall, %s s system\n' "$wall" "$system"

# Opening a 20 MB help document: the time until it shows, and the longest time
# the window stops answering meanwhile.
echo
build-bench/bin/keyfort-bench --write-rtf "$folder/large.rtf" 20
QT_QPA_PLATFORM=offscreen build-bench/bin/keyfort-bench-help "$folder/large.rtf"
