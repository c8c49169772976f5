#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and CI need, then checks that every program
# they call is there. Packages already present are skipped, so a machine that has everything never
# touches apt. Not run as root, it installs through sudo; without sudo it says what to run as root.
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
    libssl-dev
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
    # The sanitizers name the functions and lines of their reports through llvm-symbolizer, which
    # they look for on the path under that name
    llvm
    # The checks that CI runs: the formatting, and clang-tidy over the code a change writes
    # (scripts/tidy-changed.py)
    clang-format-14 clang-tidy-14 python3 git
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

# The programs that the build, the tests, CI (scripts/test-all.sh, scripts/fuzz.sh,
# scripts/tidy-changed.py), the sanitizers and DEVELOPERS.md call, each with the package that
# provides it
programs=(
    bash:bash git:git python3:python3 xargs:findutils timeout:coreutils
    cmake:cmake ctest:cmake ninja:ninja-build pkg-config:pkg-config g++:g++
    clang++-14:clang-14 llvm-symbolizer:llvm
    clang-format-14:clang-format-14 clang-tidy-14:clang-tidy-14
)

# check_programs: names each program that is not on the path, with its package, and fails then
check_programs() {
    local entry absent=()
    for entry in "${programs[@]}"; do
        if ! command -v "${entry%%:*}" > /dev/null; then
            absent+=("${entry%%:*} (package ${entry#*:})")
        fi
    done
    if [ ${#absent[@]} -ne 0 ]; then
        printf 'setup: missing programs: %s\n' "${absent[*]}" >&2
        return 1
    fi
}

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all build packages are installed"
    check_programs
    exit
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo > /dev/null; then
        echo "setup: these packages are missing and this user is not root, nor is sudo installed;" \
            "run as root: apt-get install --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
check_programs
