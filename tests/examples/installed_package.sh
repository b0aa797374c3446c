#!/bin/sh
# Installs the build into a private prefix and builds the examples against what was installed:
# once with find_package(Sonvexa), once with pkg-config; then runs them and the installed tool.
#   installed_package.sh BUILD_DIR EXAMPLES_DIR C_COMPILER [C_FLAGS]
# C_FLAGS: what the library was built with that its users need too (the sanitizers).
set -e
build=$1 examples=$2 cc=$3 flags=${4:-}
work=$(mktemp -d /tmp/sonvexa-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in include/sonvexa.h lib/in_Sonvexa.so bin/sonvexa lib/cmake/Sonvexa/SonvexaConfig.cmake \
         lib/pkgconfig/sonvexa.pc; do
  [ -e "$work/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

# CMake package, from the examples' own folder as a separate project.
cmake -S "$examples" -B "$work/cmake" -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/cmake" >/dev/null 2>&1 || cmake --build "$work/cmake"

# pkg-config, with the installed tree moved elsewhere: the .pc file finds its own prefix.
mv "$work/prefix" "$work/moved"
PKG_CONFIG_PATH="$work/moved/lib/pkgconfig"
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
# shellcheck disable=SC2086
"$cc" $flags -o "$work/reader_pc" "$examples/reader.c" $(pkg-config --cflags --libs sonvexa) -lm 2>/dev/null
# shellcheck disable=SC2086
"$cc" $flags -o "$work/writer_pc" "$examples/writer.c" $(pkg-config --cflags --libs sonvexa) -lm 2>/dev/null

export XDG_CONFIG_HOME="$work/config"
LD_LIBRARY_PATH="$work/moved/lib"
export LD_LIBRARY_PATH
run_pair() {  # reader writer stream
  "$1" "$3" 50 >"$work/reader.out" 2>&1 &
  pid=$!
  i=0
  until grep -q reading "$work/reader.out"; do
    i=$((i + 1)); [ $i -lt 500 ] || { echo "reader did not open"; cat "$work/reader.out"; exit 1; }
    sleep 0.02
  done
  "$2" "$3" 50
  wait $pid || { cat "$work/reader.out"; exit 1; }
  grep -q "read 50 blocks at 48000 points/s, 50 with their record, 0 wrong" "$work/reader.out" ||
    { cat "$work/reader.out"; exit 1; }
}
# The CMake-built ones were linked while the tree was in place: point them at the moved one.
run_pair "$work/cmake/example_reader" "$work/cmake/example_writer" InstalledCMake
run_pair "$work/reader_pc" "$work/writer_pc" InstalledPkgConfig
# The installed tool finds the installed library beside it.
"$work/moved/bin/sonvexa" tone InstalledTool --seconds 0.2 | grep -q "Wrote 9600 points"
echo "installed package: ok"
