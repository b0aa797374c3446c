#!/bin/sh
# The Debian package as dpkg installs it: built by CPack from the native build, installed with
# dpkg into a root of its own, the examples built against it (find_package and pkg-config) and
# run, the man pages rendered, then removed: nothing of it may stay behind.
#   deb_package.sh BUILD_DIR EXAMPLES_DIR C_COMPILER
set -e
build=$1 examples=$2 cc=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/sonvexa-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/cpack" >/dev/null 2>&1) || (cd "$build" && cpack -G DEB -B "$work/cpack")
deb=$(ls "$work"/cpack/*.deb)
dpkg-deb --field "$deb" Package Version Architecture Depends

# An empty root with dpkg's database; its maintainer scripts run outside it (there is no shell
# inside), and the cache update they ask for is recorded, not done to this machine.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$work/stubs"
: >"$root/var/lib/dpkg/status"
printf '#!/bin/sh\necho "ldconfig $*" >>"%s/ldconfig.log"\n' "$work" >"$work/stubs/ldconfig"
chmod +x "$work/stubs/ldconfig"
dpkg_root() {
  PATH="$work/stubs:/usr/sbin:/usr/bin:/sbin:/bin" dpkg --root="$root" --log=/dev/null \
    --force-not-root --force-depends --force-script-chrootless "$@"
}
# The machine's own libraries are not in the empty root: dependencies are forced, and said.
dpkg_root -i "$deb" >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out"; exit 1; }
dpkg_root -s sonvexa | grep -q "^Status: install ok installed" || { echo "not installed"; exit 1; }
for f in usr/bin/sonvexa usr/bin/Sonvexa_Test_Client usr/lib/in_Sonvexa.so usr/include/sonvexa.h \
         usr/lib/pkgconfig/sonvexa.pc usr/lib/cmake/Sonvexa/SonvexaConfig.cmake \
         usr/share/doc/sonvexa/integrating.md; do
  [ -e "$root/$f" ] || { echo "not in the package: /$f"; exit 1; }
done
[ -s "$work/ldconfig.log" ] || { echo "the package's postinst did not update the library cache"; exit 1; }
for page in "$root"/usr/share/man/man1/*.1*; do
  [ -e "$page" ] || continue
  man -l "$page" >/dev/null 2>&1 || { echo "man -l cannot render $page"; exit 1; }
done

sh "$here/../examples/check_installed.sh" "$root/usr" "$examples" "$cc"

dpkg_root --purge sonvexa >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out"; exit 1; }
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o \( -type f -o -type l \) -print)
[ -z "$left" ] || { echo "left behind after removal:"; echo "$left"; exit 1; }
echo "Debian package: installs, builds the examples, removes cleanly"
