# The README's command blocks, read by the scripts that run them, so that what the README shows
# and what is run cannot drift apart. Every ```sh block follows a line that says how it is run:
#   <!-- commands: run -->          tests/tools/readme-commands.sh runs it on a fresh clone
#   <!-- commands: x11 N -->        the same, on a private X server; the N "Клиент" windows the
#                                   block opens are closed with "Выход"
#   <!-- commands: serve PORT -->   the same; the block must listen on PORT, then it is stopped
#   <!-- commands: ci PHASE -->     tools/run-tests.sh runs it in that phase
#   <!-- commands: test SCRIPT -->  the test SCRIPT runs it (reading it from the README itself)
#   <!-- commands: skip REASON -->  not run, for the reason given
# Source it from bash, then:
#   readme_blocks README.md   fills readme_line (the line each block starts on), readme_mode
#                             (its marker's words, "" when it has none) and readme_text
#   readme_ci PHASE           prints the commands of the blocks marked "ci PHASE", in order

# A block inside a list item is indented as the item is: that indentation is not part of its text.
readme_blocks() {
  local file=$1 line number=0 marker="" in_block=0 indent=""
  readme_line=() readme_mode=() readme_text=()
  while IFS= read -r line || [ -n "$line" ]; do
    number=$((number + 1))
    if [ "$in_block" -eq 1 ]; then
      if [[ $line =~ ^\ *\`\`\`[[:space:]]*$ ]]; then
        in_block=0
      else
        readme_text[-1]+="${line#"$indent"}"$'\n'
      fi
    elif [[ $line =~ ^(\ *)\`\`\`(sh|bash|shell|console)[[:space:]]*$ ]]; then
      in_block=1
      indent=${BASH_REMATCH[1]}
      readme_line+=("$((number + 1))")
      readme_mode+=("$marker")
      readme_text+=("")
    elif [[ $line =~ ^\ *\<\!--\ commands:\ (.*[^ ])\ *--\>$ ]]; then
      marker=${BASH_REMATCH[1]}
      continue
    fi
    marker=""
  done <"$file"
}

readme_ci() {
  local i
  for i in "${!readme_mode[@]}"; do
    [ "${readme_mode[i]}" = "ci $1" ] && printf '%s' "${readme_text[i]}"
  done
  return 0
}
