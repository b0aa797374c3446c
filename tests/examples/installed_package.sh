#!/bin/sh
# Installs the build into a private prefix, moves the installed tree elsewhere (it must find its
# own place) and builds and runs the examples against it.
#   installed_package.sh BUILD_DIR EXAMPLES_DIR C_COMPILER [C_FLAGS]
set -e
build=$1 examples=$2 cc=$3 flags=${4:-}
work=$(mktemp -d /tmp/sonvexa-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
mv "$work/prefix" "$work/moved"
sh "$(dirname "$0")/check_installed.sh" "$work/moved" "$examples" "$cc" "$flags"
