#!/usr/bin/env bash
# Redraws the README's pictures of the editor from the built tree: scripts/screenshots.sh [BUILD_DIR]
# The factory content is installed into a scratch folder and imported into its library, so the
# panel lists what a fresh installation offers.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$root/build}"
tool="$build_dir/tools/kestrix"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

export KESTRIX_CONTENT_DIR="$scratch/content"
export KESTRIX_VAULT_DIR="$scratch/vault"
unset KESTRIX_LIBRARY_FILE

"$tool" factory ensure "$KESTRIX_CONTENT_DIR" >/dev/null
"$tool" library import "$KESTRIX_CONTENT_DIR/Factory Samples" >/dev/null
"$tool" library favorite "$KESTRIX_CONTENT_DIR/Factory Samples/KX Bell C4.wav" >/dev/null
"$tool" library favorite "$KESTRIX_CONTENT_DIR/Factory Samples/KX 808 C1.wav" >/dev/null

mkdir -p "$root/docs"
snapshot() { xvfb-run -a -s "-screen 0 1920x1400x24" "$tool" snapshot --bundle "$build_dir/Kestrix_artefacts/Release/VST3/Kestrix.vst3" "$@"; }
snapshot --out "$root/docs/editor.png" --preset "808 Bass"
snapshot --out "$root/docs/editor-drawer.png" --preset "Chip Pluck" --drawer --param lofiOn=1
