# A private X server for the scripts that run klient on one, and the stopping of everything a
# script starts, however it ends. Source it from bash, then:
#   xvfb_start 1280x1024     starts Xvfb on a display it picks itself and exports DISPLAY
#   started PID              has PID stopped when the script ends (newest first)
#   poll SECONDS CMD...      runs CMD every 50 ms until it succeeds, for at most SECONDS
# Xvfb picks a free display with -displayfd and writes its number once it accepts clients, so a
# display already in use is never shared with another program.

started_pids=()
xvfb_display_file=""

started() {
  started_pids+=("$1")
}

# Stops every process the script started, newest first: TERM, then KILL after a bounded wait.
# Only the script's own jobs are signalled: one already waited for has given up its id, which
# another program may have by now.
stop_started() {
  local i pid jobs
  jobs=" $(jobs -p | tr '\n' ' ') "
  for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do
    pid=${started_pids[i]}
    [[ $jobs == *" $pid "* ]] || continue
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 40); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  started_pids=()
  [ -z "$xvfb_display_file" ] || rm -f "$xvfb_display_file"
}

# A signal ends the script through exit, so the EXIT trap runs (bash skips it for an untrapped
# signal, a reader that went away included).
trap stop_started EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 141' PIPE
trap 'exit 143' TERM

xvfb_start() {
  local screen=$1 display=""
  xvfb_display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$xvfb_display_file" \
    >/dev/null 2>&1 &
  started $!
  for _ in $(seq 200); do
    display=$(tr -d '[:space:]' <"$xvfb_display_file")
    [ -n "$display" ] && break
    kill -0 "${started_pids[-1]}" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$display" ]; then
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$display"
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
}

# Waits, bounded, for what the X server shows: no fixed sleeps in the scripts.
poll() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 20))); do
    "$@" && return 0
    sleep 0.05
  done
  "$@"
}
