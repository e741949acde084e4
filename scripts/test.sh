#!/usr/bin/env bash
# Sets up, builds and runs every test: a release build (tests plus benchmarks, which are built but
# not judged here), a build under AddressSanitizer and UndefinedBehaviorSanitizer, and a small
# ThreadSanitizer build of the cross-thread tests, then a short run of every fuzzer.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh

run_tests() {
    local build_dir="$1"
    # GUI tests need a display; Xvfb provides one on headless machines.
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$build_dir" --output-on-failure --timeout 600 --parallel 2
}

mkdir -p build build-sanitize
echo "== release build"
bash scripts/build.sh build >build/build.log 2>&1 || { tail -80 build/build.log; exit 1; }
run_tests build

echo "== sanitizer build (address, undefined)"
# -O1 -g1 keeps the sanitizer build quick to compile while reports still name functions and lines.
bash scripts/build.sh build-sanitize -DKESTRIX_SANITIZE=ON -DKESTRIX_BUILD_BENCHMARKS=OFF \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" >build-sanitize/build.log 2>&1 || { tail -80 build-sanitize/build.log; exit 1; }
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_tests build-sanitize

echo "== thread sanitizer build (cross-thread protocols)"
unset ASAN_OPTIONS LSAN_OPTIONS
mkdir -p build-tsan
{
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
    cmake -S "$root" -B build-tsan -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" -DKESTRIX_TSAN=ON \
        -DKESTRIX_BUILD_TESTS=OFF -DKESTRIX_BUILD_BENCHMARKS=OFF \
        && cmake --build build-tsan --target kestrix_tsan_tests --parallel "$(nproc)"
} >build-tsan/build.log 2>&1 || { tail -80 build-tsan/build.log; exit 1; }
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir build-tsan --output-on-failure --timeout 600

echo "== fuzzing (20 s per target)"
# A fixed seed makes the short run repeat the same mutations, so a finding here is a regression
# rather than luck; longer runs with fresh seeds are for developers.
KESTRIX_FUZZ_SEED=1 bash scripts/fuzz.sh 20
