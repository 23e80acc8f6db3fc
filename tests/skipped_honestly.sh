#!/usr/bin/env bash
# A test that needs a tool reports itself skipped where the tool is missing, and names its
# Debian package: cpu_models.sh with no qemu-x86_64 on the PATH.
# Usage: skipped_honestly.sh CPU_MODELS_SCRIPT
set -uo pipefail
out=$(env PATH=/nonexistent /bin/bash "$1" /nonexistent /nonexistent 2>&1)
status=$?
if [ "$status" != 77 ] || ! grep -q "skipped: .*qemu-user" <<<"$out"; then
  echo "FAILED: without qemu-x86_64 it ended with $status and said: $out"
  exit 1
fi
echo "skipped as it should: $out"
