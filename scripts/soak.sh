#!/usr/bin/env bash
# Plays the endurance test for MINUTES (default 10): random notes at full polyphony, random
# automation, token swaps and takes, checking the output stays finite and bounded, every take
# keeps all its frames and nothing leaks. The test command runs a few seconds of it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
minutes="${1:-10}"

bash scripts/setup.sh
mkdir -p build
bash scripts/build.sh build >build/build.log 2>&1 || { tail -50 build/build.log; exit 1; }

KESTRIX_SOAK_SECONDS=$((minutes * 60)) xvfb-run -a -s "-screen 0 1920x1080x24" \
    build/tests/kestrix_plugin_tests --gtest_filter='Endurance.*'
