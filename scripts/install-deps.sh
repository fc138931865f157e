#!/usr/bin/env bash
# Installs the Debian packages this project needs to build, test and run. Idempotent:
# installs nothing when everything is present. Extra package names may be passed.
# lintian checks the package; openssh-server, slurm-wlm and munge let the cluster tests
# start a private sshd and a one-node Slurm.
set -euo pipefail

packages=(g++ cmake make pkg-config googletest libgtest-dev libvips-dev libjpeg-dev libexif-dev libheif-dev libwebp-dev libdeflate-dev libvips-tools
          clang-14 libclang-rt-14-dev util-linux
          man-db dpkg-dev file locales parallel lintian openssh-server slurm-wlm munge imagemagick "$@")

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
if [ ${#missing[@]} -ne 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The tests run the program under a Turkish locale, whose case folding differs from ASCII's.
if ! locale -a | grep -qix 'tr_TR\.utf-\?8'; then
    echo "Generating the locale tr_TR.UTF-8"
    $sudo localedef -i tr_TR -f UTF-8 tr_TR.UTF-8
fi
