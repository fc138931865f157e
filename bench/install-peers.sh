#!/usr/bin/env bash
# Installs what the benchmark needs besides the project's own packages: the tools it
# compares against (Pillow with its WebP support, GNU parallel, ...), a C compiler and
# libjpeg-turbo's headers for the C yardstick of the start-up, perf for the libraries'
# shares of our CPU time, and the Debian packages whose photos make up its image tree.
# The project's installer does the work: idempotent, sudo when not root, apt-get update
# first only when something is missing.
set -euo pipefail
exec "$(dirname "$0")/../scripts/install-deps.sh" \
    libvips-tools imagemagick graphicsmagick parallel hyperfine python3-pil python3-numpy \
    python3-scipy time findutils gcc libjpeg62-turbo-dev linux-perf \
    lomiri-wallpapers-16.04 mate-backgrounds "$@"
