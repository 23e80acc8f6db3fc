#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs kassiro from there; makes the Debian
# package, checks its file list, unpacks it and runs kassiro from the unpacked tree.
set -euo pipefail
build=$1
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

visit=$'Welcome to the ATM services!\nEnter password: Please enter your option: \n1: Withdraw money\n2: Consult credit\n3: View password\n4: Exit\nYour selection: \nRemaining credit: 3000 Euros\n\nThanks for using our services. Goodbye.'  # $(...) drops the last line ends

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/kurvana bin/tallyo bin/kassiro etc/kassiro.conf \
         share/man/man1/kurvana.1 share/man/man1/tallyo.1 share/man/man1/kassiro.1; do
  expect [ -f "$work/prefix/$f" ] -- install tree holds "$f"
done
expect [ "$(printf '5807\n2\n' | "$work/prefix/bin/kassiro")" = "$visit" ] -- \
  kassiro in the install tree finds its setting
expect [ "$(stat -c %a "$work/prefix/etc/kassiro.conf")" = 644 ] -- only its owner may write the setting

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/kurvana ./usr/bin/tallyo ./usr/bin/kassiro ./usr/etc/kassiro.conf \
         ./usr/share/man/man1/kurvana.1 ./usr/share/man/man1/tallyo.1 ./usr/share/man/man1/kassiro.1; do
  expect grep -qxF "$f" <<<"$listing" -- package holds "$f"
done
expect dpkg-deb -f "$deb" Package Version Architecture -- package has control data >/dev/null
dpkg-deb -x "$deb" "$work/root"
expect [ "$(printf '5807\n2\n' | "$work/root/usr/bin/kassiro")" = "$visit" ] -- \
  kassiro from the package finds its setting

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" = 0 ]
