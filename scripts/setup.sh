#!/usr/bin/env bash
# Installs what Kestrix needs to build and test on Debian 12. Safe to run again: it only asks apt
# for packages that are missing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache git clang-format
    clang libclang-rt-14-dev
    juce-modules-source juce-tools
    libflac-dev libvorbis-dev libogg-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxcomposite-dev libxdamage-dev libxext-dev libxinerama-dev
    libxrandr-dev libxcursor-dev libgl-dev libgtk-3-dev libcurl4-gnutls-dev
    libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    xvfb xauth ffmpeg xdotool x11-utils
    lilv-utils lv2-dev jalv jackd2 dpkg-dev
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "setup: run as root (or install the packages above yourself)" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    # The JACK server's package asks whether to raise realtime limits; the tests need no realtime.
    echo "jackd2 jackd/tweak_rt_limits boolean false" | debconf-set-selections
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
