#!/usr/bin/env bash
# Installs Kestrix from the build tree: the VST3 and LV2 bundles, the Standalone app (as
# kestrix-standalone, with a desktop entry and icon) and the kestrix tool.
#
#   scripts/install.sh [--user | --system | --prefix DIR] [--uninstall]
#
#   --user (default)  ~/.vst3  ~/.lv2  ~/.local/bin  ~/.local/share
#   --system          /usr/local/lib/vst3  /usr/local/lib/lv2  /usr/local/bin  /usr/local/share
#   --prefix DIR      DIR/lib/vst3  DIR/lib/lv2  DIR/bin  DIR/share
#
# Every file and folder it creates goes into a manifest (share/kestrix/install-manifest), and
# --uninstall removes exactly those. It builds first when the build tree has nothing built.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${KESTRIX_BUILD_DIR:-$root/build}"

die() {
    echo "install: $*" >&2
    exit 1
}

mode=user
prefix=""
uninstall=0

while [ $# -gt 0 ]; do
    case "$1" in
        --user) mode=user ;;
        --system) mode=system ;;
        --prefix)
            [ $# -ge 2 ] && [ -n "$2" ] || die "--prefix needs a folder"
            mode=prefix
            prefix="$2"
            shift
            ;;
        --uninstall) uninstall=1 ;;
        -h | --help)
            sed -n '2,12s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"
            exit 0
            ;;
        *) die "unknown option $1 (scripts/install.sh --help shows the usage)" ;;
    esac
    shift
done

case "$mode" in
    user)
        vst3_dir="$HOME/.vst3" lv2_dir="$HOME/.lv2" bin_dir="$HOME/.local/bin" share_dir="$HOME/.local/share"
        ;;
    system)
        vst3_dir=/usr/local/lib/vst3 lv2_dir=/usr/local/lib/lv2 bin_dir=/usr/local/bin share_dir=/usr/local/share
        ;;
    prefix)
        prefix="$(realpath -m "$prefix")"
        vst3_dir="$prefix/lib/vst3" lv2_dir="$prefix/lib/lv2" bin_dir="$prefix/bin" share_dir="$prefix/share"
        ;;
esac

manifest="$share_dir/kestrix/install-manifest"

artefacts="$build_dir/Kestrix_artefacts/Release"
vst3="$artefacts/VST3/Kestrix.vst3"
lv2="$artefacts/LV2/Kestrix.lv2"
standalone="$artefacts/Standalone/Kestrix"
tool="$build_dir/tools/kestrix"

# Files first, then folders deepest first, each only once it is empty: whatever else came to
# live in a folder the install created stays.
uninstall_manifest() {
    local lines line i
    mapfile -t lines <"$manifest"
    rm -f -- "$manifest"
    for line in "${lines[@]}"; do
        if [ "${line:0:2}" = "f " ]; then rm -f -- "${line:2}"; fi
    done
    for ((i = ${#lines[@]} - 1; i >= 0; i--)); do
        line="${lines[i]}"
        if [ "${line:0:2}" = "d " ]; then
            rmdir -- "${line:2}" 2>/dev/null || true
        fi
    done
}

if [ "$mode" = system ] && [ "$(id -u)" -ne 0 ]; then
    die "--system writes below /usr/local: run it as root (sudo scripts/install.sh --system)"
fi

if [ "$uninstall" = 1 ]; then
    [ -f "$manifest" ] || die "nothing to uninstall: no manifest at $manifest"
    uninstall_manifest
    echo "install: removed Kestrix from $(dirname "$bin_dir")"
    exit 0
fi

if [ ! -d "$vst3" ] || [ ! -d "$lv2" ] || [ ! -x "$standalone" ] || [ ! -x "$tool" ]; then
    echo "install: nothing built in $build_dir yet, building first"
    mkdir -p "$build_dir"
    bash "$root/scripts/build.sh" "$build_dir" >"$build_dir/build.log" 2>&1 || { tail -50 "$build_dir/build.log"; die "the build failed"; }
fi

# A second install replaces the first one.
[ -f "$manifest" ] && uninstall_manifest

targets=("$vst3_dir/Kestrix.vst3" "$lv2_dir/Kestrix.lv2" "$bin_dir/kestrix-standalone" "$bin_dir/kestrix"
    "$share_dir/applications/kestrix.desktop" "$share_dir/icons/hicolor/scalable/apps/kestrix.svg")

for target in "${targets[@]}"; do
    [ -e "$target" ] && die "$target exists and was not installed by this script; remove it first"
done

entries=()

make_dir() {
    local dir="$1" missing=() each
    while [ ! -d "$dir" ]; do
        missing=("$dir" "${missing[@]}")
        dir="$(dirname "$dir")"
    done
    for each in "${missing[@]}"; do
        mkdir -- "$each"
        entries+=("d $each")
    done
}

copy_file() {
    make_dir "$(dirname "$3")"
    install -m "$1" -- "$2" "$3"
    entries+=("f $3")
}

copy_bundle() {
    local relative
    make_dir "$2"
    while read -r relative; do
        if [ -d "$1/$relative" ]; then
            make_dir "$2/$relative"
        else
            copy_file "$(stat -c %a "$1/$relative")" "$1/$relative" "$2/$relative"
        fi
    done < <(cd "$1" && find . -mindepth 1 -printf '%P\n' | sort)
}

# The manifest is written even when a step fails, so --uninstall can clean up a partial install.
write_manifest() {
    make_dir "$(dirname "$manifest")"
    printf '%s\n' "${entries[@]}" >"$manifest"
}
trap write_manifest EXIT

copy_bundle "$vst3" "$vst3_dir/Kestrix.vst3"
copy_bundle "$lv2" "$lv2_dir/Kestrix.lv2"
copy_file 755 "$standalone" "$bin_dir/kestrix-standalone"
copy_file 755 "$tool" "$bin_dir/kestrix"
copy_file 644 "$root/packaging/kestrix.svg" "$share_dir/icons/hicolor/scalable/apps/kestrix.svg"
make_dir "$share_dir/applications"
sed "s|^Exec=.*|Exec=$bin_dir/kestrix-standalone|" "$root/packaging/kestrix.desktop" >"$share_dir/applications/kestrix.desktop"
entries+=("f $share_dir/applications/kestrix.desktop")

echo "install: VST3 in $vst3_dir, LV2 in $lv2_dir, kestrix and kestrix-standalone in $bin_dir"
if [ "$mode" = user ] && [[ ":$PATH:" != *":$bin_dir:"* ]]; then
    echo "install: add $bin_dir to PATH to run kestrix from a shell"
fi
