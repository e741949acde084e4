#!/usr/bin/env bash
# Builds the fuzz tree and runs fuzzers from their seed corpora:
#   scripts/fuzz.sh [SECONDS per target, default 60 | --runs EXECUTIONS per target] [TARGET...]
# Without targets it runs every one; KESTRIX_FUZZ_SEED fixes the fuzzers' random seed (0, the default,
# draws one). Prints executions, executions per second, coverage and findings per target; exits
# non-zero on any finding. Findings land in build-fuzz/fuzz-findings/TARGET/; a fixed one
# goes into tests/fuzz/corpus/TARGET/ as a replay test.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

budget=(-max_total_time=60)
if [ "${1:-}" = "--runs" ]; then
    [[ "${2:-}" =~ ^[0-9]+$ ]] || { echo "fuzz.sh: --runs needs a number of executions" >&2; exit 2; }
    budget=(-runs="$2")
    shift 2
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
    budget=(-max_total_time="$1")
    shift
fi
wanted=("$@")
build_dir=build-fuzz

# Target, longest input, dictionary.
targets=(
    "HostState 8192 -"
    "Preset 8192 tests/fuzz/xml.dict"
    "Library 16384 tests/fuzz/xml.dict"
    "Audio 32768 -"
    "Analysis 16384 -"
    "SessionDrag 8192 tests/fuzz/xml.dict"
)

for name in "${wanted[@]}"; do
    [[ " ${targets[*]} " =~ " $name " ]] || { echo "fuzz.sh: no fuzz target named $name" >&2; exit 2; }
done

source scripts/instrumented.sh
mkdir -p "$build_dir"
echo "== fuzz build ($build_dir)"
KESTRIX_BUILD_TARGETS=kestrix_fuzzers bash scripts/build.sh "$build_dir" -DKESTRIX_FUZZ=ON -DKESTRIX_BUILD_TESTS=OFF "${instrumented_args[@]}" \
    >"$build_dir/build.log" 2>&1 || { tail -80 "$build_dir/build.log"; exit 1; }

work="$build_dir/fuzz-work"
findings="$build_dir/fuzz-findings"
mkdir -p "$work"


failed=0
printf '%-10s %12s %9s %7s %7s  %s\n' target executions "exec/s" cov ft findings

for entry in "${targets[@]}"; do
    read -r name max_len dict <<<"$entry"
    if [ "${#wanted[@]}" -gt 0 ] && [[ ! " ${wanted[*]} " =~ " $name " ]]; then
        continue
    fi
    corpus="$work/$name"
    log="$work/$name.log"
    # The runs grow a scratch corpus; the repository keeps only the seeds and fixed findings.
    rm -rf "$corpus"
    mkdir -p "$corpus"
    cp tests/fuzz/corpus/"$name"/* "$corpus"/

    options=("${budget[@]}" -seed="${KESTRIX_FUZZ_SEED:-0}" -timeout=2 -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1
             -artifact_prefix="$findings/$name/")
    [ "$dict" != "-" ] && options+=(-dict="$dict")

    rm -rf "${findings:?}/$name"
    mkdir -p "$findings/$name"
    status=0
    "$build_dir/tests/fuzz/kestrix_fuzz_$name" "${options[@]}" "$corpus" >"$log" 2>&1 &
    pid=$!
    wait "$pid" || status=$?
    # A run that stopped on a finding cannot remove its scratch folder itself.
    rm -rf "/dev/shm/kestrix-fuzz-$pid" "${TMPDIR:-/tmp}/kestrix-fuzz-$pid"

    # A run that stops early may lack some of these figures.
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
    found=$(ls "$findings/$name")

    verdict="none"
    if [ "$status" -ne 0 ] || [ -n "$found" ]; then
        verdict="exit $status, ${found:-no input kept} (log: $log)"
        failed=1
    fi

    printf '%-10s %12s %9s %7s %7s  %s\n' "$name" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$verdict"
done

exit "$failed"
