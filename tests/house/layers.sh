#!/usr/bin/env bash
# The include graph runs one way: programs -> run -> core -> the system
# seam -> the component -> the platform layer. Fails, naming the file and
# the include, on any project include against that direction.
#
#   floor  folder         may include (besides its own folder)
#   1      platform/      timing/currency.h, timing/errors.h: the shared
#                         value types that the text conversions format
#   2      timing/        platform/
#   3      report/os/     platform/ (one interface, system.h; the platform's
#                         folder, linux/ or windows/, implements it, and
#                         only the seam's own sources include its
#                         declaration, platform_system.h)
#   4      report/ core   platform/, timing/, report/os/, report/output/
#          (report/*.h, report/*.cpp, report/output/)
#   5      report/run/    all of the above
#   6      report/main.cpp  report/run/ and the floors under it
#          ui/            platform/, timing/
# Tests and benchmarks may include anything.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"

status=0
program=no
# check FOLDER-GLOB... -- ALLOWED-REGEX: every "..." include of those files
# must match ALLOWED-REGEX.
check() {
  local allowed=$1; shift
  local file line target
  while IFS= read -r file; do
    # The program's own file stands above the core beside it.
    [[ $file == report/main.cpp && $program != yes ]] && continue
    while IFS= read -r line; do
      target=${line#*\"}; target=${target%%\"*}
      # A header found beside the including file, as the installed
      # headers find each other, is named from the root.
      if [[ -e $(dirname "$file")/$target ]]; then
        target=$(realpath --relative-to=. -m "$(dirname "$file")/$target")
      fi
      if ! [[ $target =~ $allowed ]]; then
        echo "include against the direction: $file includes \"$target\""
        status=1
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file" || true)
  done < <(for pattern in "$@"; do compgen -G "$pattern" || true; done | sort -u)
}

check '^(platform/|timing/currency\.h$|timing/errors\.h$)' 'platform/*.h' 'platform/*.cpp'
check '^(platform|timing)/' 'timing/*.h' 'timing/*.cpp'
check '^(platform|report/os)/' 'report/os/*.h' 'report/os/*.cpp' 'report/os/*/*.cpp'
check '^(platform/|timing/|report/os/|report/output/|report/[a-z_]+\.h$)' \
  'report/*.h' 'report/*.cpp' 'report/output/*.h' 'report/output/*.cpp'
check '^(platform/|timing/|report/)' 'report/run/*.h' 'report/run/*.cpp'
check '^(platform|timing|ui)/' 'ui/*.h' 'ui/*.cpp'

program=yes check '^(platform/|timing/|report/)' 'report/main.cpp'

# Above the seam, the system is reached through its interface only.
while IFS= read -r file; do
  echo "include against the direction: $file includes the platform's system"
  status=1
done < <(grep -lE '#[[:space:]]*include[[:space:]]+"report/os/(platform_system\.h|linux/|windows/)' \
           report/*.h report/*.cpp report/output/* report/run/* ui/* timing/* platform/* 2>/dev/null || true)
exit $status
