#!/usr/bin/env bash
# Installs what the benchmark needs besides the project's own packages: the tools it
# compares against and the Debian packages whose photos make up its image tree. The
# project's installer does the work: idempotent, sudo when not root, apt-get update first
# only when something is missing.
set -euo pipefail
exec "$(dirname "$0")/../scripts/install-deps.sh" \
    libvips-tools imagemagick graphicsmagick parallel hyperfine python3-pil python3-numpy \
    python3-scipy time findutils \
    lomiri-wallpapers-16.04 mate-backgrounds "$@"
