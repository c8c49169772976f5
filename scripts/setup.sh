#!/usr/bin/env bash
# Installs the Debian packages the build needs. Packages already present are
# skipped, so a machine that has everything never touches apt.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config
    catch2
    libbenchmark-dev
    libenet-dev
    angelscript-dev
    libjsoncpp-dev
    libbullet-dev
    libboost1.74-dev
    libboost-program-options1.74-dev
    libboost-filesystem1.74-dev
    libsfml-dev
    libcurl4-openssl-dev
    libsdl2-dev
    zlib1g-dev
    libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev
    libutfcpp-dev
    # Models for the renderer's importer
    libassimp-dev
    # The renderer: OpenGL ES 3 through libepoxy on EGL or SDL contexts, Mesa's drivers (llvmpipe
    # where there is no GPU), glslang and SPIRV-Cross for shaders, libpng for screenshots
    libepoxy-dev libegl-dev libgles-dev libgl1-mesa-dri
    glslang-dev spirv-cross libspirv-cross-c-shared-dev
    libpng-dev
    clang-14 libclang-rt-14-dev
    # The checks that CI runs over the code a change writes (scripts/tidy-changed.py)
    clang-tidy-14 python3
    # The browser engine behind the GUI's pages; it also needs Mesa's DRI drivers, named above,
    # which are only a Recommends of it: without them pages never draw
    libwpewebkit-1.1-dev libwpebackend-fdo-1.0-dev libwpe-1.0-dev libwayland-dev
)

# A package counts as present when it is installed or an installed package provides it
provided="$(dpkg-query -W -f='${Status}|${Provides}\n' 2>/dev/null |
    grep "^install ok installed|" | cut -d'|' -f2 | tr ',' '\n' | sed 's/ *(.*//; s/^ *//')"
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" &&
        ! grep -qx "$package" <<< "$provided"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all build packages are installed"
    exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
