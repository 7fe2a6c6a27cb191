# Helpers of the shell tests, which source this file:
#   . "$(dirname "$0")/../lib.sh"

# fail MESSAGE...: says what failed on standard error, runs the test's own
# on_fail function where it defines one (to show its logs), and exits 1.
fail() {
  echo "FAIL${test_case:+ ($test_case)}: $*" >&2
  if declare -F on_fail >/dev/null; then on_fail >&2; fi
  exit 1
}

# await WHAT COMMAND...: runs COMMAND every 50 ms until it succeeds, and
# fails naming WHAT when it has not within AWAIT_SECONDS (20 unless set).
await() {
  local what=$1; shift
  local tries=$(( ${AWAIT_SECONDS:-20} * 20 ))
  for (( i = 0; i < tries; i++ )); do "$@" && return 0; sleep 0.05; done
  fail "timed out waiting for $what"
}

# in_xvfb WIDTHxHEIGHT "$0" "$@": runs the test again under an X server of
# its own (Xvfb, 24 bits deep, local connections only), unless it already
# runs under one, and exits with the test's status. The server chooses a
# free display itself (-displayfd) and says which once it is ready: two
# copies of the suite side by side never share one, as with xvfb-run -a,
# whose servers may both pick the number that neither has taken yet.
in_xvfb() {
  local screen=$1; shift
  [ -n "${TIMERCHECK_IN_XVFB:-}" ] && return 0
  export TIMERCHECK_IN_XVFB=1
  local said server status=0 display=""
  said=$(mktemp)
  Xvfb -displayfd 3 -nolisten tcp -screen 0 "${screen}x24" 3>"$said" >/dev/null 2>&1 &
  server=$!
  # Ready once it has written its display's number; a server that ends
  # first has failed to start.
  while ! display=$(grep -m1 -x '[0-9][0-9]*' "$said"); do
    kill -0 "$server" 2>/dev/null || { echo "in_xvfb: Xvfb did not start" >&2; rm -f "$said"; exit 1; }
    sleep 0.05
  done
  rm -f "$said"
  DISPLAY=:$display "$@" || status=$?
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null || true
  exit "$status"
}

# in_clock_nanosleep PID: whether the process is asleep in clock_nanosleep
# (system call 230 on x86-64), as a program is between its timer periods.
in_clock_nanosleep() {
  [ "$(cut -d' ' -f1 "/proc/$1/syscall" 2>/dev/null)" = 230 ]
}

# sanitized PROGRAM: whether PROGRAM is the sanitizer build's, whose shadow
# memory takes terabytes of address space: a test's memory limit (ulimit
# -v) is left out for it.
sanitized() {
  ldd "$1" 2>/dev/null | grep -q 'libasan'
}
