#!/usr/bin/env bash
# The include graph runs one way, folder by folder, from the programs down
# to the platform layer. Fails, naming the file and the include, on any
# project include against that direction.
#
#   floor  folder              may include (besides its own folder)
#   1      timing/currency.h,  nothing: the component's value types, which
#          timing/errors.h     the text conversions format
#   2      platform/           timing/currency.h (in its sources only: the
#                              installed text.h declares it); one folder
#                              of sources per platform or toolkit (posix/,
#                              win32/, qt/), as report/os/ has
#   3      timing/             platform/
#   3      report/os/          platform/ (the interfaces, system.h; the
#                              platform's folder, linux/ or windows/,
#                              implements them, and only the seam's own
#                              sources include its declaration,
#                              platform_system.h)
#   3      report/stats/       nothing
#   4      report/options/     stats/, os/
#   5      report/measure/     options/, stats/, os/, timing/, platform/
#   5      report/compare/     options/, stats/, os/
#   6      report/figures/     measure/ and the floors under it
#   7      report/judge/       figures/ and the floors under it
#   8      report/output/      judge/, compare/ and the floors under them
#   9      report/run/         every room of report/
#   10     report/main.cpp     report/run/ and the floors under it
#   4      ui/                 platform/, timing/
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

below_options='(options|stats|os)/'
below_figures="platform/|timing/|report/(measure|$below_options)"
check '^(timing/currency\.h|timing/errors\.h)$' 'timing/currency.h' 'timing/errors.h'
check '^platform/' 'platform/*.h' 'platform/*/*.h'
check '^(platform/|timing/currency\.h$)' 'platform/*.cpp' 'platform/*/*.cpp'
check '^(platform|timing)/' 'timing/*.h' 'timing/*.cpp'
check '^(platform|report/os)/' 'report/os/*.h' 'report/os/*.cpp' 'report/os/*/*.cpp'
check '^report/stats/' 'report/stats/*'
check '^report/(options|stats|os)/' 'report/options/*'
check "^(platform/|timing/|report/(measure/|$below_options))" 'report/measure/*'
check "^report/(compare/|$below_options)" 'report/compare/*'
check "^($below_figures|report/figures/)" 'report/figures/*'
check "^($below_figures|report/(figures|judge)/)" 'report/judge/*'
check "^($below_figures|report/(figures|judge|compare|output)/)" 'report/output/*'
check '^(platform/|timing/|report/[a-z_]+/)' 'report/run/*'
check '^(platform|timing|ui)/' 'ui/*.h' 'ui/*.cpp'

program=yes check '^(platform/|timing/|report/)' 'report/main.cpp'

# Every source of report/ lives in a room.
for file in report/*.h report/*.cpp; do
  [[ -e $file && $file != report/main.cpp ]] || continue
  echo "a source outside the rooms: $file"
  status=1
done

# Above the seam, the system is reached through its interface only.
while IFS= read -r file; do
  echo "include against the direction: $file includes the platform's system"
  status=1
done < <(grep -lE '#[[:space:]]*include[[:space:]]+"report/os/(platform_system\.h|linux/|windows/)' \
           report/*.cpp report/[a-np-z]*/* report/o[a-rt-z]*/* ui/* timing/* platform/* platform/*/* 2>/dev/null || true)
exit $status
