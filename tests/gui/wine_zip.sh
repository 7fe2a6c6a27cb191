#!/usr/bin/env bash
# Builds the Windows release zips with CPack and checks them: the file
# lists, stripped exes that name their debug files, the symbols zip that
# unpacks beside them, the notices of every library whose code the
# programs hold (found in their symbols), and that the exe from the zip
# starts under Wine and shows Form1.
# Usage: wine_zip.sh BUILD_DIR VERSION OBJDUMP NM WINE WIN32_PROBE.EXE
set -euo pipefail
build=$1 version=$2 objdump=$3 nm=$4 wine=$5 probe=$6

. "$(dirname "$0")/../lib.sh"
in_xvfb 640x480 "$0" "$@"

work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

(cd "$build" && cpack -G ZIP -B "$work/package" >/dev/null)
name=timercheck-$version-win64
zip=$work/package/$name.zip symbols=$work/package/$name-symbols.zip
[ -f "$zip" ] || fail "no $name.zip"
[ -f "$symbols" ] || fail "no $name-symbols.zip"
echo "$name.zip: $(stat -c %s "$zip") bytes; $name-symbols.zip: $(stat -c %s "$symbols") bytes"
listed=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
expected="$name/ $name/LICENSE $name/NOTICES.txt $name/README.md $name/timercheck-report.exe $name/timercheck.exe "
[ "$listed" = "$expected" ] || fail "the zip holds $listed"
listed=$(cmake -E tar tf "$symbols" | sort | tr '\n' ' ')
expected="$name/ $name/timercheck-report.exe.debug $name/timercheck.exe.debug "
[ "$listed" = "$expected" ] || fail "the symbols zip holds $listed"

# Both unpack into the one folder, where gdb finds the debug files.
(cd "$work" && cmake -E tar xf "$zip" && cmake -E tar xf "$symbols")
# The licences of what is compiled in travel with the binaries: each
# library whose code the programs' symbols show has its notice.
for notice in "CLI11" "nlohmann/json" "winpthreads" "Redistributions in binary form must reproduce"; do
  grep -q "$notice" "$work/$name/NOTICES.txt" || fail "NOTICES.txt lacks $notice"
done
for pair in "__gdtoa:Lucent Technologies" "__mingw_pformat:Zope Public License" "pthread_create:winpthreads" \
            "_ZNSt:GCC Runtime Library Exception"; do
  symbol=${pair%%:*} notice=${pair#*:}
  for exe in timercheck.exe timercheck-report.exe; do
    # grep reads the whole list: one that left early would fail nm's
    # write, and pipefail would then skip the check.
    if "$nm" "$work/$name/$exe.debug" | grep " [TtDd] $symbol" >/dev/null; then
      grep -q "$notice" "$work/$name/NOTICES.txt" || fail "$exe holds $symbol, and NOTICES.txt lacks '$notice'"
    fi
  done
done
for exe in "$work/$name/timercheck.exe" "$work/$name/timercheck-report.exe"; do
  sections=$("$objdump" -h "$exe")
  grep -q '\.debug_' <<<"$sections" && fail "$(basename "$exe") in the zip is not stripped"
  grep -q '\.gnu_debuglink' <<<"$sections" || fail "$(basename "$exe") does not name its debug file"
  "$objdump" -h "$exe.debug" | grep '\.debug_info' >/dev/null || fail "$(basename "$exe").debug holds no debug information"
  echo "$(basename "$exe"): $(stat -c %s "$exe") bytes stripped, its .debug: $(stat -c %s "$exe.debug") bytes"
done
"$wine" "$work/$name/timercheck-report.exe" --version | tr -d '\r' | grep -q "^timercheck-report $version$" \
  || fail "timercheck-report.exe from the zip does not start"
exe=$work/$name/timercheck.exe

"$wine" "$exe" &
pid=$!
"$wine" "$probe" | tr -d '\r' || fail "the probe found a fault in the exe from the zip"
timeout 20 tail --pid="$pid" -f /dev/null || fail "timercheck.exe still runs after its window was closed"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "exit status $status"
echo "zip test passed"
