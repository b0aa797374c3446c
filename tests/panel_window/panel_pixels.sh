#!/bin/sh
# The panel on the screen: a screenshot of Wine's X display (xwd) with the panel held open by
# panel_host, checked pixel by pixel: the icon in the caption, the button-face client area, the
# white ft field inside its border. Usage: panel_pixels.sh WINE-RUN PANEL-HOST OUTPUT.png
# Exit 77 (skipped) without an X display or the tools.
wine_run=$1 host=$2 shot=$3
if [ -z "$DISPLAY" ] || ! command -v xwd >/dev/null || ! command -v convert >/dev/null; then
  echo "no X display, xwd or convert: skipped"
  exit 77
fi
work=$(mktemp -d /tmp/panel-pixels.XXXXXX)
key='HKCU\Software\Wine\X11 Driver'
cleanup() {
  touch "$work/done"
  [ -n "$pid" ] && wait "$pid"
  "$wine_run" reg delete "$key" /v Decorated /f >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
# Wine draws the caption itself (so the icon shows) when it does not leave it to a window manager.
"$wine_run" reg add "$key" /v Decorated /d N /f >/dev/null 2>&1
cd "$work" || exit 1
"$wine_run" "$host" hold done >"$work/hold.txt" 2>&1 &
pid=$!
i=0
while ! grep -q '^window' "$work/hold.txt" 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
sleep 0.5
tr -d '\r' <"$work/hold.txt" >"$work/rects.txt"
read -r _ wl wt _ _ _ cl ct cr cb _ fl ft fr fb _ face <"$work/rects.txt" || { cat "$work/hold.txt"; exit 1; }
xwd -root -silent -display "$DISPLAY" | convert xwd:- "$shot" || exit 1

fails=0
pixel() { convert "$shot" -crop "1x1+$1+$2" -depth 8 txt:- | sed -n 's/.*\(#[0-9A-F]\{6\}\).*/\1/p' | tail -1; }
expect() {  # name x y colour
  got=$(pixel "$2" "$3")
  if [ "$got" = "$4" ]; then echo "ok: $1 ($2,$3) $got"; else echo "FAILED: $1 ($2,$3) is $got, expected $4"; fails=$((fails + 1)); fi
}
count() { convert "$shot" -crop "$1" -depth 8 txt:- | grep -c "$2"; }

# Points that no display draws on: the strip between the display area and the fields' row, and
# the column left of the first label.
expect "client area" $((cl + 100)) $((cb - 26)) "$face"
expect "client area" $((cl + 1)) $((cb - 10)) "$face"
expect "inside the ft field" $((fr - 6)) $(((ft + fb) / 2)) "#FFFFFF"
left=$(pixel "$fl" $(((ft + fb) / 2)))
if [ "$left" != "#FFFFFF" ] && [ "$left" != "$face" ]; then echo "ok: ft field border $left"; else
  echo "FAILED: no border at the ft field's left edge ($left)"; fails=$((fails + 1)); fi
# The 16x16 icon sits in the caption's left corner: its navy tile and yellow wave.
caption="24x$((ct - wt))+$wl+$wt"
navy=$(count "$caption" '#000080') yellow=$(count "$caption" '#FFFF00')
if [ "$navy" -ge 40 ] && [ "$yellow" -ge 8 ]; then echo "ok: icon in the caption ($navy navy, $yellow yellow)"; else
  echo "FAILED: icon in the caption: $navy navy, $yellow yellow pixels"; fails=$((fails + 1)); fi
echo "screenshot: $shot"
exit $fails
