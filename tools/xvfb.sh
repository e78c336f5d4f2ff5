# The private X server of every script that runs a program on one, and the stopping of
# everything a script starts, however it ends. Source it from bash, then:
#   xvfb_start 1280x1024     starts Xvfb on a display it picks itself and exports DISPLAY; the
#                            server stops when the script ends
#   started PID              has PID stopped when the script ends (newest first)
#   poll SECONDS CMD...      runs CMD every 50 ms until it succeeds, for at most SECONDS
# An X server that outlives the script that starts it (the Windows tests' fixture starts it in
# one process and stops it in another) lives in a folder of its own:
#   xvfb_start_detached DIR 1280x1024   starts Xvfb in a session of its own and leaves its display
#                            number in DIR/display, its pid in DIR/xvfb.pid, its log in DIR/xvfb.log
#   xvfb_stop_detached DIR   stops it and removes those files
# Xvfb picks a free display with -displayfd and writes its number once it accepts clients, so a
# display already in use is never shared with another program. It keeps running as it is when
# its last client leaves (-noreset): a server that resets then can leave a client connecting at
# that moment waiting for ever, which a script that polls with short-lived tools meets. XVFB
# names the program (default: Xvfb on the PATH).

started_pids=()
xvfb_files=()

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
  [ ${#xvfb_files[@]} -eq 0 ] || rm -f "${xvfb_files[@]}"
  xvfb_files=()
}

# A signal ends the script through exit, so the EXIT trap runs (bash skips it for an untrapped
# signal, a reader that went away included).
trap stop_started EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 141' PIPE
trap 'exit 143' TERM

# xvfb_launch SCREEN DISPLAY_FILE LOG [PREFIX...]: starts PREFIX... Xvfb in the background and
# waits, bounded, until it accepts clients; leaves its pid in $xvfb_pid and its display number
# in DISPLAY_FILE and $xvfb_display.
xvfb_launch() {
  local screen=$1 display_file=$2 log=$3
  shift 3
  : >"$display_file"
  "$@" "${XVFB:-Xvfb}" -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$display_file" \
    >"$log" 2>&1 </dev/null &
  xvfb_pid=$!
  xvfb_display=""
  for _ in $(seq 600); do
    xvfb_display=$(tr -d '[:space:]' <"$display_file")
    [ -n "$xvfb_display" ] && return 0
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "Xvfb did not start:" >&2
  cat "$log" >&2
  kill "$xvfb_pid" 2>/dev/null || true
  return 1
}

xvfb_start() {
  local display_file log
  display_file=$(mktemp)
  log=$(mktemp)
  xvfb_files+=("$display_file" "$log")
  xvfb_launch "$1" "$display_file" "$log" || return 1
  started "$xvfb_pid"
  export DISPLAY=":$xvfb_display"
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
}

xvfb_start_detached() {
  local dir=$1
  mkdir -p "$dir"
  xvfb_stop_detached "$dir"
  xvfb_launch "$2" "$dir/display" "$dir/xvfb.log" setsid || {
    rm -f "$dir/display"
    return 1
  }
  echo "$xvfb_pid" >"$dir/xvfb.pid"
}

xvfb_stop_detached() {
  local dir=$1
  if [ -s "$dir/xvfb.pid" ]; then
    kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
  fi
  rm -f "$dir/xvfb.pid" "$dir/display"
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
