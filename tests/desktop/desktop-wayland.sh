#!/usr/bin/env bash
# The real program on Wayland, under a headless compositor (weston, or sway as an unprivileged
# user: sway refuses to run as root), read and driven through the accessibility bus as a screen
# reader does (AT-SPI over a private session bus, with gdbus):
# - the client window "Клиент" shows; under sway, which has a seat, it is active with the focus
#   on the list, and stands centred by its outer frame within 1 px;
# - "Настройка" pressed twice leaves the settings window shown (and under sway active);
# - a port the conversion refuses, applied with "OK", shows the error box; its "OK" closes it
#   and the settings window stays shown;
# - under sway: the two boxes of a refused connection show and close, no window is marked
#   urgent meanwhile, the program asks for activation (xdg-activation) only to bring a window to
#   the front, never on a move of the focus (over the buttons, with a keyboard: wtype's virtual
#   one), and the client window's close request ends the program with exit code 0. sway has no
#   minimised windows, nor a taskbar of its own.
# weston's headless back end has no seat, so no window is ever active there. Each run has a
# network namespace of its own.
# Usage: desktop-wayland.sh weston|sway path/to/klient
set -euo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR
compositor=$1
klient=$2
here=$(cd "$(dirname "$0")" && pwd)
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# In a network namespace of its own, with only loopback up. sway refuses to run as root, a user
# namespace's root too: an ordinary user keeps its own id in a namespace of its own, with the
# capabilities that namespace grants it to bring loopback up; root makes one and runs the test
# again as the unprivileged user nobody (below).
. "$here/../tools/network-namespace.sh"
if [ -z "${KLIENT_TEST_IN_NAMESPACE:-}" ] && [ "$compositor" = sway ] && [ "$(id -u)" -ne 0 ]; then
  unshare --map-current-user --net --keep-caps true 2>/dev/null || {
    echo "SKIP: this machine allows no network namespace"
    exit 77
  }
  exec unshare --map-current-user --net --keep-caps env KLIENT_TEST_IN_NAMESPACE=1 bash "$0" "$@"
fi
[ -n "${KLIENT_TEST_LOOPBACK:-}" ] || in_network_namespace "$0" "$@"
if [ "$compositor" = sway ] && [ "$(id -u)" -eq 0 ]; then
  # As root, the test runs again as the unprivileged user nobody, from a copy of the program and
  # of these scripts that it can read, in a folder of its own.
  copy=$(mktemp -d)
  trap 'rm -rf "$copy"' EXIT
  mkdir -p "$copy/tests/desktop" "$copy/tests/tools" "$copy/tools"
  cp "$here/desktop-wayland.sh" "$here/atspi.sh" "$copy/tests/desktop/"
  cp "$here/../tools/network-namespace.sh" "$copy/tests/tools/"
  cp "$here/../../tools/xvfb.sh" "$here/../../tools/session-bus.sh" "$copy/tools/"
  cp "$klient" "$copy/klient"
  chmod -R a+rX "$copy"
  chmod 1777 "$copy"
  set +e
  TMPDIR=$copy HOME=$copy KLIENT_TEST_LOOPBACK=as-is \
    setpriv --reuid=65534 --regid=65534 --clear-groups \
    bash "$copy/tests/desktop/desktop-wayland.sh" sway "$copy/klient"
  rc=$?
  set -e
  exit $rc
fi
source "$here/../../tools/xvfb.sh"
source "$here/../../tools/session-bus.sh"
scratch=$(mktemp -d)
trap 'stop_started; rm -rf "$scratch"' EXIT
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
source "$here/atspi.sh" # at, children, name, role, matching, app, window, showing, state_of
atspi_start
case "$compositor" in
  weston)
    weston --backend=headless-backend.so --socket=wayland-klient --idle-time=0 --width=1280 \
      --height=1024 >"$scratch/compositor.log" 2>&1 &
    started $!
    poll 10 test -S "$XDG_RUNTIME_DIR/wayland-klient" ||
      fail "weston did not start: $(cat "$scratch/compositor.log")"
    display=wayland-klient
    ;;
  sway)
    # One headless output of 1280 x 1024, no input devices, drawn in software; no bar.
    printf 'output HEADLESS-1 resolution 1280x1024\n' >"$scratch/sway.conf"
    HOME=$scratch WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
      sway -c "$scratch/sway.conf" >"$scratch/compositor.log" 2>&1 &
    started $!
    sway_socket() { compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" >/dev/null; }
    poll 10 sway_socket || fail "sway did not start: $(cat "$scratch/compositor.log")"
    SWAYSOCK=$(compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" | head -1)
    export SWAYSOCK
    poll 10 swaymsg -t get_outputs >/dev/null || fail "sway does not answer"
    display=$(basename "$(compgen -G "$XDG_RUNTIME_DIR/wayland-*[0-9]" | head -1)")
    ;;
  *) fail "unknown compositor $compositor" ;;
esac

# The program's Wayland requests are logged (WAYLAND_DEBUG), for its activation requests.
QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=$display QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  WAYLAND_DEBUG=client "$klient" >"$scratch/klient.log" 2>&1 &
pid=$!
started $pid

# The form captioned $1 is shown and active (bit 1); under weston, with no seat, shown.
shown_active() {
  local object state
  object=$(window 23 "$1") || return 1
  state=$(state_of $object)
  (((state >> 25) & 1 && (state >> 30) & 1)) || return 1
  [ "$compositor" = sway ] || return 0
  (((state >> 1) & 1))
}
# sway's view of the program's window captioned $1: "LEFT TOP WIDTH HEIGHT URGENT" of its outer
# frame (the container, borders and title included), from its tree (JSON, read with Perl's
# JSON::PP); the output's size too, as "output WIDTH HEIGHT".
sway_window() {
  swaymsg -t get_tree -r | perl -CSA -MJSON::PP -e '
    my $tree = JSON::PP->new->decode(join "", <STDIN>);
    my @todo = ($tree);
    while (my $node = shift @todo) {
      my $r = $node->{rect};
      print "output $r->{width} $r->{height}\n" if $node->{type} eq "output" && $node->{name} ne "__i3";
      print "$r->{x} $r->{y} $r->{width} $r->{height} ", ($node->{urgent} ? 1 : 0), "\n"
        if defined $node->{name} && $node->{name} eq $ARGV[0] && defined $node->{pid};
      push @todo, @{$node->{nodes} || []}, @{$node->{floating_nodes} || []};
    }' "$1"
}
# The window captioned $1 stands centred on the output by its outer frame, within 1 px.
sway_centred() {
  local ow oh x y w h
  read -r _ ow oh <<<"$(sway_window "$1" | grep '^output' | head -1)"
  read -r x y w h _ <<<"$(sway_window "$1" | grep -v '^output' | head -1)"
  [ -n "$h" ] || return 1
  place="${w}x${h}+${x}+${y}, off centre by $((x - (ow - w) / 2)),$((y - (oh - h) / 2))"
  local dx=$((x - (ow - w) / 2)) dy=$((y - (oh - h) / 2))
  [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ]
}
expect_centred() {
  [ "$compositor" = sway ] || return 0
  wait_for 2 sway_centred "$1" || true
  sway_centred "$1" || fail "\"$1\" is not centred by its frame: ${place:-not found}"
  echo "\"$1\": frame $place"
}
# No window of the program is marked urgent.
none_urgent() {
  [ "$compositor" = sway ] || return 0
  ! swaymsg -t get_tree -r | grep -q '"urgent": true'
}

wait_for 20 shown_active 'Клиент' || fail "\"Клиент\" did not show: $(tail -20 "$scratch/klient.log")"
echo "the client window shows"
expect_centred 'Клиент'
if [ "$compositor" = sway ]; then
  # The focus starts on the list (FOCUSED, bit 12).
  # The role of the object of the client window that has the focus (FOCUSED, bit 12).
  focused_role() {
    local queue=("$(window 23 'Клиент')") item service path state
    [ -n "${queue[0]}" ] || return 1
    while [ ${#queue[@]} -gt 0 ]; do
      item=${queue[0]}
      queue=("${queue[@]:1}")
      while read -r service path; do
        [ -n "$service" ] || continue
        queue+=("$service $path")
        state=$(state_of "$service" "$path")
        if (((state >> 12) & 1)); then
          role "$service" "$path"
          return 0
        fi
      done < <(children $item 2>/dev/null)
    done
    return 1
  }
  list_focused() { [ "$(focused_role)" = 31 ]; }
  wait_for 5 list_focused || fail "the focus did not start on the list: role $(focused_role || echo none) has it"
  echo "the focus is on the list"
  # A keyboard (wtype's virtual one, made anew by each run of wtype) gives the program an input
  # device, which Qt's Wayland plugin needs before it asks for activation at all; each one
  # that comes and goes moves the keyboard focus into the client window and out again. A key
  # is sent until five have reached the program (their presses in the log of its Wayland
  # events).
  keys_reached() { grep -cE 'wl_keyboard@[0-9]+\.key\([0-9]+, [0-9]+, [0-9]+, 1\)' "$scratch/klient.log" || true; }
  for _ in $(seq 40); do
    [ "$(keys_reached)" -ge 5 ] && break
    WAYLAND_DISPLAY=$display wtype -s 200 -k Shift_L 2>/dev/null || true
  done
  [ "$(keys_reached)" -ge 5 ] || fail "only $(keys_reached) keys of the virtual keyboard reached the program"
  echo "the keyboard focus came and went with five keys"
fi
press 'Настройка' 23 'Клиент'
wait_for 5 shown_active 'Настройка' || fail "\"Настройка\" did not open the settings window"
expect_centred 'Настройка'
press 'Настройка' 23 'Клиент'
wait_for 5 shown_active 'Настройка' || fail "a second \"Настройка\" left the settings window hidden"
sleep 0.5
shown_active 'Настройка' || fail "after a second \"Настройка\" the settings window went"
echo "the settings window after \"Настройка\" twice: shown"

# A port the conversion refuses: its box ("klient", the program's title) shows; its "OK"
# closes it, and the settings window stays.
port=$(matching "$(window 23 'Настройка')" 61 'Порт:') || fail "no port field"
at $port org.a11y.atspi.EditableText.SetTextContents x >/dev/null
press OK 23 'Настройка'
box_shows() { window 2 klient >/dev/null; }
box_gone() { ! box_shows; }
wait_for 5 box_shows || fail "the port's error box did not show"
echo "the port's error box shows"
press OK 2 klient
wait_for 5 box_gone || fail "\"OK\" did not close the error box"
showing 'Настройка' || fail "the settings window did not stay"
echo "the error box closed, the settings window still shown"
[ "$compositor" = sway ] || exit 0

# Port 1 on the loopback, where nothing listens: "OK" applies it, and "Подключиться к серверу"
# is refused with two boxes, each closed with its "OK"; no window is marked urgent meanwhile.
at $port org.a11y.atspi.EditableText.SetTextContents 1 >/dev/null
press OK 23 'Настройка'
settings_gone() { ! showing 'Настройка'; }
wait_for 5 settings_gone || fail "\"OK\" did not hide the settings window"
press 'Подключиться к серверу' 23 'Клиент'
# The message box reads "Ошибка соединения!" (a label, role 29); the error box follows it.
message_shows() { matching "$(window 2 klient)" 29 'Ошибка соединения!' >/dev/null 2>&1; }
message_gone() { ! message_shows; }
wait_for 10 message_shows || fail "the message box of the refused connection did not show"
expect_centred klient
none_urgent || fail "with the message box open a window is marked urgent"
press OK 2 klient
wait_for 5 message_gone || fail "\"OK\" did not close the message box"
wait_for 10 box_shows || fail "the error box of the refused connection did not show"
expect_centred klient
none_urgent || fail "with the error box open a window is marked urgent"
press OK 2 klient
wait_for 5 box_gone || fail "\"OK\" did not close the error box"
echo "the boxes of the refused connection shown and closed, no window urgent"

# Activation is asked for only to bring a window to the front, once the program has a
# keyboard: the settings window's two shows (one a hide and show again), the three boxes, and
# the client window's return when the settings window hides; never on a move of the focus.
requests=$(grep -c 'xdg_activation_v1@[0-9]*\.get_activation_token(' "$scratch/klient.log" || true)
echo "activation requests: $requests"
[ "$requests" -le 6 ] || fail "$requests activation requests for 6 windows brought to the front"

# The client window's close request, as sway's kill sends it: the program ends with exit code 0.
swaymsg '[title="^Клиент$"] kill' >/dev/null
ended() { ! kill -0 "$pid" 2>/dev/null; }
wait_for 5 ended || fail "the close request did not end the program"
set +e
wait "$pid"
rc=$?
set -e
echo "exit code after the close request: $rc"
[ "$rc" -eq 0 ] || fail "expected exit code 0: $(grep -v "^\[" "$scratch/klient.log" | tail -30)"
