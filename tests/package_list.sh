#!/usr/bin/env bash
# The README's apt-get line names exactly the packages in .ci/packages, which .ci/run
# installs, in the same order.
# Usage: package_list.sh SOURCE
set -euo pipefail
cd "$1"
listed=$(awk '!/^#/ && NF { print $1 }' .ci/packages | tr '\n' ' ' | sed 's/ $//')
shown=$(sed -n 's/^ *$(command -v sudo) apt-get install //p' README.md)
if [ "$listed" != "$shown" ]; then
  echo "FAILED: README.md says: apt-get install $shown"
  echo "        .ci/packages has: $listed"
  exit 1
fi
echo "README.md installs what .ci/packages lists: $listed"
