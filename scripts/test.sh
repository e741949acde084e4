#!/usr/bin/env bash
# Sets up, builds and runs every test: the format check, a release build (tests plus benchmarks,
# which are built but not judged here), a build under AddressSanitizer and UndefinedBehaviorSanitizer
# with the framework's assertions on, a small ThreadSanitizer build of the cross-thread tests, then
# a short run of every fuzzer.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh

run_tests() {
    local build_dir="$1"
    # GUI tests need a display; Xvfb provides one on headless machines.
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$build_dir" --output-on-failure --timeout 600 --parallel 2
}

echo "== format"
bash scripts/check-format.sh

mkdir -p build build-sanitize build-tsan
echo "== release build"
bash scripts/build.sh build >build/build.log 2>&1 || { tail -80 build/build.log; exit 1; }
run_tests build

echo "== sanitizer build (address, undefined, assertions)"
(
    source scripts/instrumented.sh
    bash scripts/build.sh build-sanitize -DKESTRIX_SANITIZE=ON "${instrumented_args[@]}" >build-sanitize/build.log 2>&1 \
        || { tail -80 build-sanitize/build.log; exit 1; }
    run_tests build-sanitize
)

echo "== thread sanitizer build (cross-thread protocols)"
# Only the cross-thread tests: the framework's plug-in hosting is left out of this tree.
KESTRIX_BUILD_TARGETS=kestrix_tsan_tests bash scripts/build.sh build-tsan -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" \
    -DKESTRIX_TSAN=ON -DKESTRIX_HOSTING=OFF -DKESTRIX_BUILD_TESTS=OFF -DKESTRIX_BUILD_BENCHMARKS=OFF \
    >build-tsan/build.log 2>&1 || { tail -80 build-tsan/build.log; exit 1; }
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir build-tsan --output-on-failure --timeout 600

echo "== fuzzing (20 s per target)"
# A fixed seed makes the short run repeat the same mutations, so a finding here is a regression
# rather than luck; longer runs with fresh seeds are for developers.
KESTRIX_FUZZ_SEED=1 bash scripts/fuzz.sh 20
