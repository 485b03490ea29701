# Steps for the results: each check is told on a line of its own ("ok -",
# "FAIL -" or "skip -", the scenario's name and what was checked) and
# counted in the run's results file ($results), one word a line, so that
# scenarios run in subshells of their own still add up. A failure leaves a
# picture of the whole screen in the work folder.

scenario=""

pass() {
  echo pass >>"$results"
  echo "ok - $scenario: $1"
}

fail() {
  local n
  echo fail >>"$results"
  n=$(grep -c '^fail$' "$results")
  echo "FAIL - $scenario: $1${2:+ ($2)}"
  # The whole screen as it was, to see what went wrong.
  [ -n "${DISPLAY:-}" ] && import -window root "$work/failure-$n.png" 2>/dev/null
  return 1
}

skip() {
  echo skip >>"$results"
  echo "skip - $scenario: $1${2:+ ($2)}"
}

# check NAME COMMAND...: one result for whether COMMAND succeeds.
check() {
  local name=$1
  shift
  why=""
  if "$@"; then pass "$name"; else fail "$name" "${why:-}"; fi
}

# count WORD: how many results of the run are WORD (pass, fail or skip).
count() { grep -c "^$1\$" "$results"; }
