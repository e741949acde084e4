# Sourced by test.sh and fuzz.sh: how the sanitizer tree and the fuzz tree are configured. Both use
# clang with the same flags, so the compiler cache serves JUCE to the second tree from the first.
# -O1 -g1 keeps them quick to compile while reports still name functions and lines; without NDEBUG
# the framework's assertions stay on, and a failed one fails its test.
export CC=clang CXX=clang++
instrumented_args=(
    -DKESTRIX_ASSERTIONS=ON -DKESTRIX_BUILD_BENCHMARKS=OFF
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1" -DCMAKE_C_FLAGS_RELEASE="-O1 -g1"
)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
