# Wine prefixes, wineservers and X displays for scripts/with-wine and scripts/wine-prefix (sourced).
# A prefix is 64-bit (it runs 32-bit programs too); SVX_WINEARCH=win32 makes a 32-bit Windows
# instead (the setup's test on a 32-bit system). WINEDEBUG=-all.
export WINEDEBUG=-all
WINEARCH=${SVX_WINEARCH:-win64}
export WINEARCH

svx_xvfb_pid=""
svx_prefix=""

# An initialised prefix in a new folder: WINEPREFIX. Its wineserver has ended when this returns,
# so the prefix can be copied.
svx_wine_init_prefix() {
  WINEPREFIX=$(mktemp -d /tmp/sonvexa-wine.XXXXXX)
  export WINEPREFIX
  svx_prefix=$WINEPREFIX
  wineboot -i >/dev/null 2>&1 </dev/null || true
  wineserver -w
}

# A copy of the initialised prefix $1 in a new folder: WINEPREFIX. Wine's own files (programs,
# libraries, code pages), which nothing writes, are hard links; the registry, INI files and all
# else that Wine rewrites in place are copies of their own.
svx_wine_copy_prefix() {
  WINEPREFIX=$(mktemp -d /tmp/sonvexa-wine.XXXXXX)
  export WINEPREFIX
  svx_prefix=$WINEPREFIX
  cp -al "$1/." "$WINEPREFIX/"
  find "$WINEPREFIX" -type f ! \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.drv' \
    -o -iname '*.sys' -o -iname '*.nls' -o -iname '*.ocx' -o -iname '*.acm' -o -iname '*.cpl' \
    -o -iname '*.tlb' -o -iname '*.ax' -o -iname '*.ds' -o -iname '*.com' -o -iname '*.msstyles' \
    -o -iname '*.ttf' -o -iname '*.fon' \) \
    -exec sh -c 'for f; do cp -p "$f" "$f.copy" && mv -f "$f.copy" "$f"; done' sh {} +
}

# A private X display (Xvfb, 24-bit) for windows: DISPLAY. Xvfb picks a free display and writes
# its number once it answers. Without Xvfb, DISPLAY stays as it is.
svx_start_display() {
  command -v Xvfb >/dev/null 2>&1 || return 0
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WINEPREFIX/.display" >/dev/null 2>&1 &
  svx_xvfb_pid=$!
  i=0
  while [ ! -s "$WINEPREFIX/.display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  if [ -s "$WINEPREFIX/.display" ]; then
    DISPLAY=":$(cat "$WINEPREFIX/.display")"
    export DISPLAY
  fi
}

# One persistent wineserver for the prefix, and Wine's system processes started now, with no pipe
# of the caller open: they outlive every program and would keep ctest waiting for the end of a
# test's output.
svx_start_wineserver() {
  wineserver -p
  wineboot >/dev/null 2>&1 </dev/null || true
}

# Ends the wineserver (and every program of the prefix), the display, and removes the prefix.
svx_wine_cleanup() {
  if [ -n "$svx_prefix" ]; then
    WINEPREFIX=$svx_prefix wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX=$svx_prefix wineserver -w >/dev/null 2>&1 || true
  fi
  [ -n "$svx_xvfb_pid" ] && kill "$svx_xvfb_pid" 2>/dev/null
  [ -n "$svx_prefix" ] && rm -rf "$svx_prefix"
  svx_prefix=""
  svx_xvfb_pid=""
}
