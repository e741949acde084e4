#!/usr/bin/env bash
# Kestrix's main job: set up, build everything, and render the demo phrase through the built VST3
# with every factory preset, installed afresh into out/content.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
mkdir -p build
bash scripts/build.sh build >build/build.log 2>&1 || { tail -50 build/build.log; exit 1; }
echo "built $(ls -d build/Kestrix_artefacts/Release/VST3/Kestrix.vst3)"

rm -rf out/content out/presets
mkdir -p out/presets
export KESTRIX_CONTENT_DIR="$root/out/content"
export KESTRIX_VAULT_DIR="$root/out/vault"
unset KESTRIX_LIBRARY_FILE KESTRIX_AUTOLOAD KESTRIX_AUTOLOOP

kestrix=./build/tools/kestrix
# Loading the plug-in once installs the factory samples and presets into the fresh content folder.
"$kestrix" render --out out/presets/.install.wav --tail 0 --summary >/dev/null
rm -f out/presets/.install.wav

echo "rendering the demo phrase through every factory preset:"
"$kestrix" presets | while read -r kind name; do
    [ "$kind" = factory ] || continue
    name="${name%  (*}"
    "$kestrix" render --preset "$name" --summary --out "out/presets/$name.wav"
done
