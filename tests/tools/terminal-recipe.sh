#!/usr/bin/env bash
# Runs the pages' recipe for talking to klient from a UTF-8 terminal, on a pseudo-terminal made
# by script(1), against a peer that speaks as klient does (Windows-1251 bytes, no line ends):
# what the peer sends must appear in the terminal as UTF-8, and a line typed in the terminal must
# reach the peer as Windows-1251 bytes.
# Usage: tests/tools/terminal-recipe.sh SOURCE_DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The recipe as the pages give it: the block marked as run by this test.
recipe=$(
  cd "$1"
  source tools/readme-blocks.sh
  readme_blocks $(readme_pages)
  for i in "${!readme_mode[@]}"; do
    [ "${readme_mode[i]}" != "test tests/tools/terminal-recipe.sh" ] || printf '%s' "${readme_text[i]}"
  done
)
[[ $recipe == "socat TCP-LISTEN:7777,"* ]] ||
  fail "no block of README.md or its docs/ pages marked <!-- commands: test tests/tools/terminal-recipe.sh --> starts 'socat TCP-LISTEN:7777,'"

# A port nothing listens on.
port=""
for candidate in $(seq 27000 27999); do
  if [ -z "$(ss -Hltn "sport = :$candidate")" ]; then port=$candidate; break; fi
done
[ -n "$port" ] || fail "no free port"
recipe=${recipe//TCP-LISTEN:7777/TCP-LISTEN:$port}

# Polls until the condition holds; the deadline is only for a run that went wrong.
until_true() {
  local i
  for ((i = 0; i < 600; i++)); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# The terminal: the keyboard is a pipe kept open, the screen a file. The locale is UTF-8, as the
# terminal's would be.
mkfifo "$work/keyboard" "$work/peer-in"
LC_ALL=C.UTF-8 script -qfec "$recipe" /dev/null <"$work/keyboard" >"$work/screen" 2>&1 &
pids+=($!)
exec 3>"$work/keyboard"
until_true '[ -n "$(ss -Hltn "sport = :$port")" ]' || fail "the recipe does not listen (screen: $(cat "$work/screen"))"

# The peer, as klient: it sends "привет" in Windows-1251 and no line end.
socat - "TCP:127.0.0.1:$port" <"$work/peer-in" >"$work/peer-got" &
pids+=($!)
exec 4>"$work/peer-in"
printf '\xef\xf0\xe8\xe2\xe5\xf2' >&4
until_true 'grep -q "привет" "$work/screen"' || fail "the terminal does not show привет: $(od -c "$work/screen")"

# Typed in the terminal: "мир" and Enter.
printf 'мир\n' >&3
until_true '[ "$(od -An -tx1 "$work/peer-got" | tr -d " \n")" = ece8f0 ]' ||
  fail "the peer got $(od -An -tx1 "$work/peer-got"), not мир in Windows-1251 (ec e8 f0)"
echo "terminal recipe OK: привет shown as UTF-8, мир sent as Windows-1251"
