#!/bin/sh
# Builds the examples against an installed tree, once with find_package(Sonvexa) and once with
# pkg-config, runs each writer/reader pair and the installed tool.
#   check_installed.sh PREFIX EXAMPLES_DIR C_COMPILER [C_FLAGS] [LIBDIR]
# C_FLAGS: what the library was built with that its users need too (the sanitizers).
set -e
prefix=$1 examples=$2 cc=$3 flags=${4:-} libdir=${5:-lib}
work=$(mktemp -d /tmp/sonvexa-check.XXXXXX)
trap 'rm -rf "$work"' EXIT
for f in include/sonvexa.h "$libdir/in_Sonvexa.so" bin/sonvexa "$libdir/cmake/Sonvexa/SonvexaConfig.cmake" \
         "$libdir/pkgconfig/sonvexa.pc"; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

# CMake package, from the examples' own folder as a separate project.
cmake -S "$examples" -B "$work/cmake" -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/cmake" >/dev/null 2>&1 || cmake --build "$work/cmake"

# pkg-config: the .pc file finds its own prefix.
PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
# shellcheck disable=SC2086
"$cc" $flags -o "$work/reader_pc" "$examples/reader.c" $(pkg-config --cflags --libs sonvexa) -lm
# shellcheck disable=SC2046
# shellcheck disable=SC2086
"$cc" $flags -o "$work/writer_pc" "$examples/writer.c" $(pkg-config --cflags --libs sonvexa) -lm

export XDG_CONFIG_HOME="$work/config"
LD_LIBRARY_PATH="$prefix/$libdir"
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
run_pair "$work/cmake/example_reader" "$work/cmake/example_writer" InstalledCMake
run_pair "$work/reader_pc" "$work/writer_pc" InstalledPkgConfig
# The installed tool finds the installed library beside it.
"$prefix/bin/sonvexa" tone InstalledTool --seconds 0.2 | grep -q "Wrote 9600 points"
echo "installed tree $prefix: ok"
