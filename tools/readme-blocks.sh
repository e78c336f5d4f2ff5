# The command blocks of README.md and of the docs/ pages it links, read by the scripts that run
# them, so that what the pages show and what is run cannot drift apart. Every ```sh block follows
# a line that says how it is run:
#   <!-- commands: run -->          tests/tools/readme-commands.sh runs it on a fresh clone
#   <!-- commands: x11 N -->        the same, on a private X server; the N "Клиент" windows the
#                                   block opens are closed with "Выход"
#   <!-- commands: serve PORT -->   the same; the block must listen on PORT, then it is stopped
#   <!-- commands: ci PHASE -->     tools/run-tests.sh runs it in that phase
#   <!-- commands: test SCRIPT -->  the test SCRIPT runs it (reading it from the pages itself)
#   <!-- commands: skip REASON -->  not run, for the reason given
# Every command is written to be typed at the top of a clone, whichever page shows it.
# Source it from bash, at the top of the tree, then:
#   readme_pages              prints README.md, then each docs/ page in the order README.md first
#                             links it: the order in which a reader meets them, and their blocks run
#   readme_blocks PAGE...     fills, for every block of the pages in turn, readme_file (its page),
#                             readme_line (the line it starts on), readme_mode (its marker's words,
#                             "" when it has none) and readme_text
#   readme_ci PHASE           prints the commands of the blocks marked "ci PHASE", in order; fails,
#                             saying so, when no block is marked so

readme_pages() {
  echo README.md
  grep -oE '\]\(docs/[A-Za-z0-9._-]+\.md[)#]' README.md | sed -E 's/^\]\(//; s/[)#]$//' |
    awk '!seen[$0]++'
}

# A block inside a list item is indented as the item is: that indentation is not part of its text.
readme_blocks() {
  local file line number marker in_block indent
  readme_file=() readme_line=() readme_mode=() readme_text=()
  for file in "$@"; do
    number=0 marker="" in_block=0 indent=""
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
        readme_file+=("$file")
        readme_line+=("$((number + 1))")
        readme_mode+=("$marker")
        readme_text+=("")
      elif [[ $line =~ ^\ *\<\!--\ commands:\ (.*[^ ])\ *--\>$ ]]; then
        marker=${BASH_REMATCH[1]}
        continue
      fi
      marker=""
    done <"$file"
  done
}

readme_ci() {
  local i found=0
  for i in "${!readme_mode[@]}"; do
    if [ "${readme_mode[i]}" = "ci $1" ]; then
      printf '%s' "${readme_text[i]}"
      found=1
    fi
  done
  [ "$found" -eq 1 ] || { echo "no block of README.md or its docs/ pages is marked 'ci $1'" >&2; return 1; }
}
