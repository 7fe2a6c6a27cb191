#!/usr/bin/env bash
# The executables' PE headers name the oldest Windows that they run on,
# Windows 8 (6.2), as operating-system and subsystem version.
# Usage: pe_versions.sh OBJDUMP EXE...
set -euo pipefail
objdump=$1
shift
. "$(dirname "$0")/../lib.sh"
for exe in "$@"; do
  header=$("$objdump" -p "$exe")
  for field in MajorOSystemVersion:6 MinorOSystemVersion:2 MajorSubsystemVersion:6 MinorSubsystemVersion:2; do
    value=$(awk -v name="${field%%:*}" '$1 == name {print $2}' <<<"$header")
    [ "$value" = "${field##*:}" ] || fail "$(basename "$exe"): ${field%%:*} is $value, not ${field##*:}"
  done
  echo "$(basename "$exe"): Windows 6.2, subsystem 6.2"
done
