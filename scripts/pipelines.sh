#!/usr/bin/env bash
# Every reader in a pipeline of the repository's shell scripts reads to the
# end. A reader that may stop early (head, grep -q, -m or -l, sed with a q
# command, cmp, read, awk that exits before its END) closes the pipe while
# the writer may still be writing; the writer then dies of SIGPIPE, and
# under pipefail (set in every script here) the whole pipeline fails, or
# ends a script under set -e without a word. Read to the end instead:
# `sed -n 1p` for the first line, `grep -c . ` or a here-string
# (`grep -q WORD <<<"$text"`) for a test.
#
#   scripts/pipelines.sh [TREE]   TREE: the source tree to check (default: this one)
# Prints each such reader with its file and line, and fails when there is
# one. The suite runs it as the CTest test "pipelines". The scripts are the
# files ending in .sh and those whose first line starts a shell.
#   scripts/pipelines.sh --selftest   checks the check on trees of known
#                                     lines: it must name exactly the bad ones,
#                                     in every script but those in build
#                                     folders (a script named build* is read),
#                                     fail on them, and pass a tree of good ones
set -euo pipefail
if [ "${1:-}" = --selftest ]; then
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' EXIT
  # Each line marked "bad" must be named, no other.
  cat >"$tree/sample.sh" <<'SAMPLE'
#!/usr/bin/env bash
set -euo pipefail
first=$(ls | head -n1)                        # bad
if ls | grep -q x; then :; fi                 # bad
ls | grep -qE 'x|y' || true                   # bad
ls | grep --quiet x || true                   # bad
ls | grep -m1 x || true                       # bad
ls | sed 1q                                   # bad
ls | sed -n '/x/{p;q}'                        # bad
ls | awk '{ print; exit }'                    # bad
ls | cmp -s - /dev/null || true               # bad
ls | read -r one                              # bad
ls |
  head -n 2                                   # bad
first=$(ls | sed -n 1p)
grep -q x <<<"$first" || true
grep -q x <<<word || true
ls | head -n1                                 # bad
ls | grep -c x || true
ls | awk '{ n++ } END { if (n == 0) exit 1 }'
ls | while read -r f; do :; done
[ -e x ] || [ -e y ] || true
echo "one # | head is in a comment here"      # | head
ls | sed 's/q/Q/'
SAMPLE
  cp "$tree/sample.sh" "$tree/noextension"
  sed -i '1s|.*|#!/bin/sh|' "$tree/noextension"
  # A script named like a build folder is still a script; what a build
  # folder holds is not read.
  cp "$tree/sample.sh" "$tree/build-notes.sh"
  mkdir "$tree/build-test"
  cp "$tree/sample.sh" "$tree/build-test/made.sh"
  want=$(grep -n '# bad$' "$tree/sample.sh" | cut -d: -f1 | tr '\n' ' ')
  ended=0
  got=$("$0" "$tree" 2>&1) || ended=$?
  status=0
  for f in sample.sh noextension build-notes.sh; do
    lines=$(sed -n "s|^$f:\([0-9]*\):.*|\1|p" <<<"$got" | tr '\n' ' ')
    if [ "$lines" != "$want" ]; then
      echo "selftest: in $f the check named lines [$lines], the bad ones are [$want]"
      status=1
    fi
  done
  if grep -q '^build-test/' <<<"$got"; then
    echo "selftest: the check read the build folder's script build-test/made.sh"
    status=1
  fi
  if [ "$ended" -ne 1 ]; then
    echo "selftest: the check ended $ended on a tree of bad pipelines, not 1"
    status=1
  fi
  # The good lines alone: the check passes them.
  good=$(mktemp -d)
  trap 'rm -rf "$tree" "$good"' EXIT
  grep -v '# bad$' "$tree/sample.sh" >"$good/sample.sh"
  ended=0
  got=$("$0" "$good" 2>&1) || ended=$?
  if [ "$ended" -ne 0 ]; then
    echo "selftest: the check ended $ended on a tree of good pipelines, not 0: $got"
    status=1
  fi
  [ $status -eq 0 ] &&
    echo "the check names every bad pipeline of the sample, and nothing else, and fails on them"
  exit $status
fi
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# The scripts, skipping what builds and caches leave in the tree.
scripts() {
  find "$top" -type d \( -name '.git' -o -name 'build*' -o -name 'node_modules' \) -prune -o \
    -type f -print0 | sort -z | while IFS= read -r -d '' file; do
    case "$file" in
      *.sh) printf '%s\0' "$file" ;;
      *.py | *.cpp | *.h | *.txt | *.md | *.png | *.patch) ;;
      *) if IFS= read -r first <"$file" 2>/dev/null &&
              [[ $first =~ ^\#!.*(/|[[:space:]])(ba|da|k)?sh([[:space:]]|$) ]]; then
           printf '%s\0' "$file"
         fi ;;
    esac
  done
}

# Prints FILE:LINE: WHAT for each reader that may stop early. A pipe at the
# end of a line (after its comment is cut) feeds the first command of the
# next line; here-documents are skipped.
check() {
  awk -v file="${1#"$top"/}" '
    function uncomment(s,   i, c, prev) {
      prev = " "
      for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "#" && (prev == " " || prev == "\t")) return substr(s, 1, i - 1)
        prev = c
      }
      return s
    }
    # The reader that starts s, when it may stop before its input ends.
    function early(s,   words, n, w, i, prog) {
      sub(/^[[:space:]]*/, "", s)
      n = split(s, words, /[[:space:]]+/)
      w = words[1]
      if (w == "head" || w == "cmp" || w == "read") return w
      if (w == "grep" || w == "egrep" || w == "fgrep") {
        for (i = 2; i <= n; i++) {
          if (words[i] ~ /^--(quiet|silent|max-count|files-with-matches|files-without-match)/)
            return "grep " words[i]
          if (words[i] ~ /^-[A-Za-z0-9]*[qmlL]/) return "grep " words[i]
          if (words[i] !~ /^-/) break
        }
        return ""
      }
      if (w == "sed") {
        if (s ~ /([0-9$][[:space:]]*|;[[:space:]]*|\{[[:space:]]*|^sed[[:space:]]+(-n[[:space:]]+)?.)q([^A-Za-z]|$)/)
          return "sed ... q"
        return ""
      }
      if (w == "awk" || w == "gawk" || w == "mawk") {
        prog = s
        sub(/END.*/, "", prog)
        if (prog ~ /(^|[^A-Za-z_])exit([^A-Za-z_]|$)/) return "awk ... exit"
      }
      return ""
    }
    # A here-document is text, not commands: skipped to its end word.
    heredoc != "" {
      body = $0
      sub(/^\t*/, "", body)
      if (body == heredoc) heredoc = ""
      next
    }
    {
      line = uncomment($0)
      if (line ~ /^[[:space:]]*$/) next
      if (match(line, /<<-?[[:space:]]*["\047]?[A-Za-z_][A-Za-z0-9_]*/) &&
          substr(line, RSTART - 1, 1) != "<" && substr(line, RSTART + 2, 1) != "<") {
        heredoc = substr(line, RSTART, RLENGTH)
        sub(/^<<-?[[:space:]]*["\047]?/, "", heredoc)
      }
      # A pipe from the line before feeds this line'"'"'s first command.
      if (pending) {
        what = early(line)
        if (what != "") report(what)
      }
      pending = line ~ /[^|]\|[[:space:]]*\\?[[:space:]]*$/
      # Each single | (not ||) within the line.
      rest = line
      while (match(rest, /\|&?/)) {
        before = substr(rest, RSTART - 1, 1)
        after = substr(rest, RSTART + RLENGTH, 1)
        piece = substr(rest, RSTART + RLENGTH)
        rest = piece
        if (before == "|" || after == "|") { sub(/^\|/, "", rest); continue }
        what = early(piece)
        if (what != "") report(what)
      }
    }
    function report(what) {
      printf "%s:%d: \"| %s\" may stop reading while the writer still writes (SIGPIPE fails the pipeline under pipefail): read to the end\n", file, FNR, what
      found++
    }
    END { exit found > 0 }
  ' "$1"
}

bad=0 checked=0
while IFS= read -r -d '' file; do
  checked=$((checked + 1))
  check "$file" || bad=$((bad + 1))
done < <(scripts)

if [ "$bad" -gt 0 ]; then
  echo "$bad of $checked scripts have a pipeline whose reader may stop early"
  exit 1
fi
echo "every pipeline reads to the end ($checked scripts)"
