#!/bin/sh
# The Windows setup as an administrator runs it, in the Wine prefix of scripts/with-wine: built
# from both Windows builds, installed silently, its files, the driver entries (in both registry
# views on a 64-bit Windows) and the Winamp plug-in checked, the driver created through COM by an
# ASIO host of its own in a process of each kind, the panel opened from the Start menu, then
# uninstalled silently: the prefix's files and registry must be as they were before.
#   scripts/with-wine sh tests/packaging/windows_setup.sh                      (64-bit Windows)
#   SVX_WINEARCH=win32 scripts/with-wine sh tests/packaging/windows_setup.sh   (32-bit Windows)
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:?run under scripts/with-wine}"
work=$(mktemp -d /tmp/sonvexa-setup.XXXXXX)
trap 'rm -rf "$work"' EXIT
c="$WINEPREFIX/drive_c"
fail() { echo "FAILED: $*"; exit 1; }
retry="$root/scripts/wine-retry"  # for the programs under test: a start Wine could not make is made again
# Wine's menu builder would mirror the Start menu entries into this machine's desktop menus.
WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"
export WINEDLLOVERRIDES

sh "$root/scripts/package" --no-build --out "$work" setup >/dev/null
setup=$(ls "$work"/sonvexa-setup-*.exe)

# A Winamp as its own setup leaves it: the folder as the default value of its key.
mkdir -p "$c/FakeWinamp/Plugins"
wine reg add 'HKCU\Software\Winamp' /ve /d 'C:\FakeWinamp' /f >/dev/null 2>&1

if [ -d "$c/windows/syswow64" ]; then
  views="64 32" p64="$c/Program Files/Sonvexa" p32="$c/Program Files (x86)/Sonvexa"
else
  views="32" p64="" p32="$c/Program Files/Sonvexa"  # only the 32-bit build, in the one folder
fi
reg_view() { if [ -n "$p64" ]; then echo "/reg:$1"; fi; }

snapshot() {  # the prefix's files (but the system's own and temporary ones) and registry
  (cd "$c" && find . -path ./windows -prune -o -path './users/*/AppData/Local/Temp' -prune \
     -o -path './users/*/Temp' -prune -o -print | grep -v -e SONVEXA_DLLS.INI -e '/AppData/Local/Sonvexa$' | LC_ALL=C sort) >"$1.files"
  : >"$1.reg"
  for view in $views user; do
    key='HKLM\Software' flag=$(reg_view "$view")
    [ "$view" = user ] && key='HKCU\Software' flag=""
    # shellcheck disable=SC2086
    wine reg export "$key" "$work/export.reg" /y $flag >/dev/null 2>&1 || fail "reg export $key $flag"
    iconv -f UTF-16 -t UTF-8 "$work/export.reg" | tr -d '\r' >>"$1.reg"
  done
}
snapshot "$work/before"

"$retry" "$setup" /S || fail "the setup ended with $?"
main=${p64:-$p32}
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Sonvexa"
# One name per line: they have spaces.
{
  for dir in "$p32" ${p64:+"$p64"}; do
    for f in in_Sonvexa.dll Sonvexa_Test_Client.exe sonvexa.exe Sonvexa_Control_Panel.exe; do
      echo "$dir/$f"
    done
  done
  [ -z "$p64" ] || echo "$p64/SDK/lib/win64/libin_Sonvexa.dll.a"
  for f in uninstall.exe SDK/include/sonvexa.h SDK/lib/win32/libin_Sonvexa.dll.a \
           SDK/docs/integrating.md SDK/examples/writer.c SDK/examples/reader.c; do
    echo "$main/$f"
  done
  echo "$menu/Sonvexa control panel.lnk"
  echo "$menu/Sonvexa documentation.lnk"
  echo "$menu/Uninstall Sonvexa.lnk"
  echo "$c/FakeWinamp/Plugins/in_Sonvexa.dll"
} >"$work/expected"
while IFS= read -r f; do
  [ -e "$f" ] || fail "not installed: ${f#"$c"/}"
done <"$work/expected"
# Each folder holds its own kind: PE32+ (x86-64) and PE32 (i386); the plug-in is the 32-bit one.
machine() { od -An -tx2 -j$(( $(od -An -tu4 -j60 -N4 "$1") + 4 )) -N2 "$1" | tr -d ' '; }
[ -z "$p64" ] || [ "$(machine "$p64/in_Sonvexa.dll")" = 8664 ] || fail "the 64-bit folder's DLL is not 64-bit"
[ "$(machine "$p32/in_Sonvexa.dll")" = 014c ] || fail "the 32-bit folder's DLL is not 32-bit"
[ -n "$p64" ] || [ ! -e "$c/Program Files/Sonvexa/SDK/lib/win64" ] || fail "64-bit files on a 32-bit Windows"
cmp -s "$p32/in_Sonvexa.dll" "$c/FakeWinamp/Plugins/in_Sonvexa.dll" || fail "the plug-in is not the 32-bit DLL"
# The files carry the version.
version=$(sed -n 's/^#define SVX_VERSION_STRING "\(.*\)"$/\1/p' "$root/build/win64/generated/svx_version.h")
for f in "$p32"/*.exe "$p32"/*.dll ${p64:+"$p64"/*.exe "$p64"/*.dll}; do
  python3 - "$f" "$version" <<'PY' || fail "no version resource with $version in ${f#"$c"/}"
import sys
data = open(sys.argv[1], "rb").read()
def wide(text):
    return text.encode("utf-16-le")
# VERSIONINFO's strings are UTF-16 key, padding, value.
for key in ("ProductName", "ProductVersion", "FileVersion"):
    at = data.find(wide(key) + b"\0\0")
    if at < 0:
        sys.exit(1)
    value = data[at + 2 * len(key) + 2: at + 2 * len(key) + 2 + 64].lstrip(b"\0")
    want = "Sonvexa" if key == "ProductName" else sys.argv[2]
    if not value.startswith(wide(want)):
        sys.exit(1)
PY
done

# Each registry view names the driver, with its own DLL behind the class identifier.
for view in $views; do
  out=$(wine reg query 'HKLM\SOFTWARE\ASIO\ASIO/Sonvexa-Gateway' /v CLSID $(reg_view $view) 2>/dev/null) ||
    fail "no driver entry in the $view-bit view"
  clsid=$(printf '%s\n' "$out" | sed -n 's/.*CLSID *REG_SZ *\({.*}\).*/\1/p' | tr -d '\r')
  server=$(wine reg query "HKLM\\Software\\Classes\\CLSID\\$clsid\\InprocServer32" /ve $(reg_view $view) 2>/dev/null | tr -d '\r')
  if [ "$view" = 64 ]; then dir=$p64; else dir=$p32; fi
  want=$(printf '%s' "${dir#"$c"/}" | sed 's#/#\\#g')
  printf '%s' "$server" | grep -qiF "$want\\in_Sonvexa.dll" ||
    fail "the $view-bit class entry names another DLL: $server (want $want)"
done
# ASIO hosts of both kinds find the driver by its name and create it through COM.
for bits in $views; do
  out=$("$retry" "$root/build/win$bits/installed_driver.exe" 2>&1 | tr -d '\r') ||
    fail "a $bits-bit host could not create the driver: $out"
  echo "$bits-bit host: $out"
done

# The Start menu's control panel opens the panel window of the installed library.
if [ -n "${DISPLAY:-}" ] && command -v xwininfo >/dev/null 2>&1; then
  wine "$main/Sonvexa_Control_Panel.exe" >/dev/null 2>&1 &
  launcher=$!
  i=0
  until xwininfo -root -tree 2>/dev/null | grep -Eq '"(Sonvexa DLL Panel|Sonvexa Event History)"'; do
    i=$((i + 1)); [ $i -lt 100 ] || { kill $launcher; fail "the control panel did not open"; }
    sleep 0.2
  done
  kill $launcher; wait $launcher 2>/dev/null || true
  echo "control panel: opened by the Start menu's launcher"
fi

# The uninstaller hands over to a copy of itself and ends; its copy is done once the entry in
# Add/Remove Programs has gone.
"$retry" "$main/uninstall.exe" /S
i=0
while wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Sonvexa' $(reg_view 64) \
      >/dev/null 2>&1; do
  i=$((i + 1)); [ $i -lt 120 ] || fail "the uninstaller did not finish within a minute"
  sleep 0.5
done
sleep 1
snapshot "$work/after"
diff "$work/before.files" "$work/after.files" || fail "files left behind or removed (above)"
diff "$work/before.reg" "$work/after.reg" || fail "registry keys left behind or removed (above)"
echo "Windows setup (registry views: $views): installs, registers the driver, uninstalls cleanly"
