#!/usr/bin/env bash
# Kestrix's main job: set up, build everything, and render the demo phrase through the built VST3.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
mkdir -p build out
bash scripts/build.sh build >build/build.log 2>&1 || { tail -50 build/build.log; exit 1; }
echo "built $(ls -d build/Kestrix_artefacts/Release/VST3/Kestrix.vst3)"

# A plucked C3 to play: the file name tells the plug-in its root note.
demo_sample="out/Demo Pluck C3.wav"
ffmpeg -nostdin -loglevel error -y -f lavfi \
    -i "aevalsrc='0.6*sin(2*PI*261.63*t)*exp(-2*t)+0.2*sin(4*PI*261.63*t)*exp(-4*t)':s=44100:d=2" \
    -c:a pcm_s24le "$demo_sample"

./build/tools/kestrix render --sample "$demo_sample" --out out/demo.wav
