# Wine for the Windows tests: a temporary prefix made once per run, kept
# warm by a persistent wineserver, and ended with the run. Sourced by the
# other scripts after deps.sh.

wine_bin_dir() {
  # Debian installs the 64-bit loader and the server outside PATH.
  local dir
  for dir in /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine; do
    [ -x "$dir/wine64" ] && { echo "$dir"; return 0; }
  done
  dirname "$(command -v wine64 || command -v wine)"
}

start_wine_prefix() {
  local bin; bin=$(wine_bin_dir)
  WINE_WORK=$(mktemp -d "${TMPDIR:-/tmp}/timercheck-wine.XXXXXX")
  # One X server for the prefix's whole life. Wine's desktop process binds
  # to the display that it first sees and serves every later program, so
  # it must start with the display that the window tests use.
  Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$WINE_WORK/display" 2>/dev/null &
  WINE_XVFB=$!
  for _ in $(seq 200); do [ -s "$WINE_WORK/display" ] && break; sleep 0.05; done
  export DISPLAY=:$(cat "$WINE_WORK/display")
  # The window tests run on this server instead of starting their own.
  export TIMERCHECK_IN_XVFB=1
  export WINEPREFIX="$WINE_WORK/prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  WINESERVER="$bin/wineserver"
  echo "Making a Wine prefix in $WINEPREFIX"
  "$bin/wine64" wineboot --init >/dev/null 2>&1 </dev/null
  "$WINESERVER" -w
  # A persistent server, with Wine's background services started here, saves
  # each test program their start-up; it also keeps those services from
  # inheriting (and holding open) a test's output pipe.
  "$WINESERVER" -p
  "$bin/wine64" wineboot >/dev/null 2>&1 </dev/null
}

stop_wine_prefix() {
  [ -n "${WINE_WORK:-}" ] || return 0
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
  kill "$WINE_XVFB" 2>/dev/null || true
  rm -rf "$WINE_WORK"
  WINE_WORK=
}
