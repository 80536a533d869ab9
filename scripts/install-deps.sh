#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
set -euo pipefail

packages=(
    g++
    cmake
    ninja-build
    pkgconf
    clang
    libclang-rt-14-dev
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    libcurl4-openssl-dev
    ca-certificates
    libssl-dev
    libcpp-httplib-dev
    curl
    libcli11-dev
    libmagic-dev
    libxxhash-dev
    libsqlite3-dev
    libstb-dev
    libwebp-dev
    libjpeg62-turbo-dev
    libheif-dev
    qt6-base-dev
    qt6-webengine-dev
    qt6-image-formats-plugins
    qt6-svg-dev
    qtkeychain-qt6-dev
    libgl-dev
    xvfb
    x11-utils
    xdotool
    openbox
    librsvg2-bin
    imagemagick
    webp
    libheif-examples
    exiv2
    tinyproxy
    desktop-file-utils
    appstream
    groff-base
    dpkg-dev
    lintian
    python3-protego
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
else
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
