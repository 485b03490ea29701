# Steps for the processes a run starts: waiting with a bound, and ending
# them. Every wait of a run goes through wait_until, so none can hang.
# Needs nothing from the other steps.

exited() { # PID: gone, or a zombie waiting to be reaped
  [ ! -e "/proc/$1" ] || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]
}

stop() { # PID: ends a process this script started, and reaps it
  [ -n "$1" ] || return 0
  if ! exited "$1"; then
    kill "$1" 2>/dev/null
    wait_until 5 exited "$1" || kill -9 "$1" 2>/dev/null
  fi
  wait "$1" 2>/dev/null
  return 0
}

# wait_until SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds;
# fails once SECONDS have passed.
wait_until() {
  local deadline=$(($(date +%s%N) / 1000000 + $1 * 1000))
  shift
  until "$@"; do
    (($(date +%s%N) / 1000000 >= deadline)) && return 1
    sleep 0.1
  done
}
