#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs kassiro from there; builds and makes the
# Debian package, twice, in two folders at two times, and compares their bytes; checks its
# contents, unpacks it and runs the programs from it, installs and purges it with dpkg in a
# root of its own, and has lintian check it. Where a tool for that is missing it says which
# Debian package to install and reports itself skipped (status 77); without lintian it runs
# every other check first.
set -euo pipefail
build=$1
source=$2
# A cross build: its toolchain file, the emulator that runs its programs, and the folder of
# the target's libraries, whose loader runs the package's programs, which use them.
toolchain=${3:-}
emulator=${PROGRAM_EMULATOR:-}
run() { $emulator "$@"; }
run_linked() { $emulator "$@"; }
if [ -n "${TARGET_ROOT:-}" ]; then
  loaders=("$TARGET_ROOT"/lib/ld-linux*.so.* "$TARGET_ROOT"/lib/ld64.so.*)
  for target_loader in "${loaders[@]}"; do [ -e "$target_loader" ] && break; done
  if [ ! -e "$target_loader" ]; then
    echo "FAILED: no dynamic loader of the target in $TARGET_ROOT/lib"
    exit 1
  fi
  run_linked() { $emulator "$target_loader" --library-path "$TARGET_ROOT/lib" "$@"; }
fi
missing=()
for tool in dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev file:file readelf:binutils; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool%%:*} (Debian package ${tool#*:})")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "skipped: missing ${missing[*]}"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset KASSIRO_CONFIG
checks=0
failures=0
# expect CONDITION... -- WHAT: one check; WHAT is said when CONDITION fails.
expect() {
  local args=()
  while [ "$1" != -- ]; do args+=("$1"); shift; done
  shift
  checks=$((checks + 1))
  "${args[@]}" || { echo "FAILED: $*"; failures=$((failures + 1)); }
}

# step WHAT COMMAND...: a step that the checks after it need. Where it fails, it says which
# step and what the command printed, and the test ends there.
step() {
  local what=$1 out status=0
  shift
  out=$("$@" 2>&1) || status=$?
  if [ "$status" != 0 ]; then
    echo "FAILED: $what (status $status):"
    printf '%s\n' "$out" | tail -n 40
    exit 1
  fi
}
in_folder() { (cd "$1" && shift && "$@"); }
# the_deb FOLDER: the one package that cpack made in FOLDER.
the_deb() {
  local debs=("$1"/*.deb)
  if [ ! -f "${debs[0]}" ]; then
    echo "FAILED: cpack made no .deb in $1" >&2
    return 1
  fi
  echo "${debs[0]}"
}

visit=$'Welcome to the ATM services!\nEnter password: Please enter your option: \n1: Withdraw money\n2: Consult credit\n3: View password\n4: Exit\nYour selection: \nRemaining credit: 3000 Euros\n\nThanks for using our services. Goodbye.'  # $(...) drops the last line ends

step "cmake --install into a prefix" cmake --install "$build" --prefix "$work/prefix"
for f in bin/kurvana bin/tallyo bin/kassiro etc/kassiro.conf \
         share/man/man1/kurvana.1 share/man/man1/tallyo.1 share/man/man1/kassiro.1; do
  expect [ -f "$work/prefix/$f" ] -- install tree holds "$f"
done
expect [ "$(printf '5807\n2\n' | run "$work/prefix/bin/kassiro")" = "$visit" ] -- \
  kassiro in the install tree finds its setting
expect [ "$(stat -c %a "$work/prefix/etc/kassiro.conf")" = 644 ] -- only its owner may write the setting

# The Debian package comes from a build of its own (preset "package": /usr, /etc, the
# system's C library), made here in the work folder.
package_build=$work/package-build
with_toolchain=()
[ -z "$toolchain" ] || with_toolchain=(--toolchain "$toolchain")
step "configure the package build" \
  in_folder "$source" cmake --preset package -B "$package_build" "${with_toolchain[@]}"
step "build the package build" cmake --build "$package_build"
step "cpack makes the package" \
  in_folder "$work" cpack -G DEB --config "$package_build/CPackConfig.cmake" -B "$work/package"
deb=$(the_deb "$work/package")
# The same commit built again elsewhere, a little later, gives the same bytes.
sleep 1
again=$work/again-build
step "configure the second package build" \
  in_folder "$source" cmake --preset package -B "$again" "${with_toolchain[@]}"
step "build the second package build" cmake --build "$again"
step "cpack makes the second package" \
  in_folder "$work" cpack -G DEB --config "$again/CPackConfig.cmake" -B "$work/again"
expect cmp -s "$deb" "$(the_deb "$work/again")" -- two builds of one commit give the same package
step "dpkg-deb lists the package" dpkg-deb -c "$deb"
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
doc=./usr/share/doc/kurvana-tallyo-kassiro
for f in ./usr/bin/kurvana ./usr/bin/tallyo ./usr/bin/kassiro ./etc/kassiro.conf \
         ./usr/share/man/man1/kurvana.1.gz ./usr/share/man/man1/tallyo.1.gz \
         ./usr/share/man/man1/kassiro.1.gz $doc/copyright $doc/changelog.gz; do
  expect grep -qxF "$f" <<<"$listing" -- package holds "$f"
done
expect [ -z "$(grep '^\./usr/etc' <<<"$listing")" ] -- package has nothing in /usr/etc
expect [ "$(dpkg-deb -f "$deb" Package)" = kurvana-tallyo-kassiro ] -- package name
# Where the target's static libm cannot be linked beside the shared C library (i386's and
# ppc64el's refer to the static C library's own), libm is loaded too (ProjectTargets.cmake).
libm="libm.so.6 "
grep -q '^CONSOLE_PROGRAMS_STATIC_LIBM_LINKS:INTERNAL=1$' "$package_build/CMakeCache.txt" && libm=
case $(file -b "$work/package-build/bin/kassiro") in
  *64-bit\ LSB*aarch64*) architecture=arm64 loader=ld-linux-aarch64.so.1 ;;
  *64-bit\ LSB*x86-64*) architecture=amd64 loader=ld-linux-x86-64.so.2 ;;
  *32-bit\ LSB*Intel\ 80386*) architecture=i386 loader=ld-linux.so.2 ;;
  *32-bit\ LSB*ARM,\ EABI5*) architecture=armhf loader=ld-linux-armhf.so.3 ;;
  *64-bit\ MSB*S/390*) architecture=s390x loader=ld64.so.1 ;;
  *64-bit\ LSB*PowerPC*) architecture=ppc64el loader=ld64.so.2 ;;
  *) architecture=unknown loader=unknown ;;
esac
# The build's own architecture, where it knows it: its programs are for that one.
if [ -n "${DEBIAN_ARCHITECTURE:-}" ]; then
  expect [ "$architecture" = "$DEBIAN_ARCHITECTURE" ] -- the programs are for "$DEBIAN_ARCHITECTURE"
fi
expect [ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] -- the package is for "$architecture"
expect grep -q 'libc6 (>= ' <<<"$(dpkg-deb -f "$deb" Depends)" -- the package depends on the C library
expect [ "$(dpkg-deb -I "$deb" conffiles)" = /etc/kassiro.conf ] -- the setting is a conffile
step "dpkg-deb unpacks the package" dpkg-deb -x "$deb" "$work/root"
for p in kurvana tallyo kassiro; do
  needed=$(readelf -d "$work/root/usr/bin/$p" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  expect [ "$needed" = "${libm}libc.so.6 $loader " ] -- "$p" loads the system C library only: $needed
  expect [ -z "$(readelf -S "$work/root/usr/bin/$p" | grep -F .symtab)" ] -- "$p" is stripped
done
expect [ "$(printf '5807\n2\n' | KASSIRO_CONFIG="$work/root/etc/kassiro.conf" \
  run_linked "$work/root/usr/bin/kassiro")" = "$visit" ] -- kassiro from the package reads its setting
if [ ! -e /etc/kassiro.conf ]; then
  expect [ "$(run_linked "$work/root/usr/bin/kassiro" </dev/null)" = $'Welcome to the ATM services!\n[ERROR] Setting file /etc/kassiro.conf: not found.' ] -- \
    kassiro from the package looks for /etc/kassiro.conf
fi

# Installed with dpkg into a root of its own: a removal keeps the setting, a purge removes it.
admin=$work/dpkg/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates"
: >"$admin/status"
# dpkg looks for ldconfig and start-stop-daemon in PATH, which for a user who is not root
# on Debian has no /usr/sbin or /sbin: they are added behind the PATH given.
dpkg_root() { PATH="$PATH:/usr/sbin:/sbin" dpkg --root="$work/dpkg" --force-depends \
  --force-not-root --force-script-chrootless --force-architecture "$@"; }
step "dpkg installs the package in a root of its own" dpkg_root -i "$deb"
expect [ -f "$work/dpkg/etc/kassiro.conf" ] -- dpkg installs /etc/kassiro.conf
step "dpkg removes the package" dpkg_root --remove kurvana-tallyo-kassiro
expect [ -f "$work/dpkg/etc/kassiro.conf" ] -- a removal keeps the setting
expect [ ! -e "$work/dpkg/usr/bin/kassiro" ] -- a removal removes the programs
step "dpkg purges the package" dpkg_root --purge kurvana-tallyo-kassiro
expect [ ! -e "$work/dpkg/etc/kassiro.conf" ] -- a purge removes the setting

lintian=yes
if command -v lintian >/dev/null; then
  report=$(lintian "$deb" 2>&1 | grep -E '^[EW]: ' || true)
  expect [ -z "$report" ] -- "lintian finds no errors or warnings: $report"
  [ -n "$report" ] || echo "lintian: no errors or warnings in $(basename "$deb")"
else
  lintian=no
fi

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" = 0 ] || exit 1
# Everything else ran; without lintian its check alone did not.
if [ "$lintian" = no ]; then
  echo "skipped: lintian's check of the package (Debian package lintian)"
  exit 77
fi
