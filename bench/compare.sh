#!/usr/bin/env bash
# Renders the same MIDI workloads with the same sample through `kestrix render` and through
# fluidsynth (the sample wrapped in a SoundFont) and prints the wall and CPU times and their ratio.
#   bash bench/compare.sh [BUILD_DIR]     (needs the kestrix tool and the VST3 built there, and fluidsynth)
# Each render runs KESTRIX_COMPARE_RUNS times (5 unless set); the medians are printed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
kestrix="$build/tools/kestrix"

[[ -x "$kestrix" ]] || { echo "no kestrix tool in $build (build the targets kestrix and Kestrix_VST3)" >&2; exit 1; }
command -v fluidsynth >/dev/null || { echo "fluidsynth is missing: apt-get install -y fluidsynth" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 "$root/bench/make_workloads.py" "$work"
python3 "$root/bench/make_soundfont.py" "$work/token.wav" 60 "$work/token.sf2"

runs="${KESTRIX_COMPARE_RUNS:-5}"

# The median wall time and the median of the child's user + system time, in seconds.
timed() {
    python3 - "$runs" "$@" <<'PY'
import resource, statistics, subprocess, sys, time
walls, cpus = [], []
for _ in range(int(sys.argv[1])):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(sys.argv[2:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    walls.append(time.perf_counter() - start)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpus.append(after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime)
print(f"{statistics.median(walls):.3f} {statistics.median(cpus):.3f}")
PY
}

printf '%-8s %12s %12s %12s %12s %10s %10s\n' workload kestrix_wall kestrix_cpu fluid_wall fluid_cpu wall_ratio cpu_ratio
for workload in dense scale note; do
    read -r kWall kCpu < <(timed "$kestrix" render --out "$work/$workload-kestrix.wav" --sample "$work/token.wav" \
        --root C3 --midi "$work/$workload.mid" --param voices=16 --param release=1 --rate 48000 --tail 0.3)
    read -r fWall fCpu < <(timed fluidsynth -ni -R 0 -C 0 -r 48000 -F "$work/$workload-fluidsynth.wav" \
        "$work/token.sf2" "$work/$workload.mid")
    printf '%-8s %12s %12s %12s %12s %10s %10s\n' "$workload" "$kWall" "$kCpu" "$fWall" "$fCpu" \
        "$(python3 -c "print(f'{$fWall / $kWall:.2f}x')")" "$(python3 -c "print(f'{$fCpu / max($kCpu, 1e-3):.2f}x')")"
done
echo "medians of $runs runs; ratio: fluidsynth's time over Kestrix's (above 1: Kestrix is faster)"
