# The command blocks a guide marks for a test that follows it word for
# word: block N's commands in DIR/N.sh, who runs them in DIR/N.who. A block
# is the indented lines after its marker "<!-- MARKER: WHO -->" (blank
# lines before them aside), each without its four spaces.
#   awk -v dir=DIR -v marker=MARKER -f tests/support/guide_blocks.awk GUIDE
index($0, "<!-- " marker ": ") == 1 && / -->$/ {
  n++; who = substr($0, length("<!-- " marker ": ") + 1); sub(/ -->$/, "", who)
  print who > (dir "/" n ".who"); close(dir "/" n ".who")
  printf "" > (dir "/" n ".sh"); state = 1; next
}
state == 1 && /^$/ { next }
state >= 1 && /^    / { print substr($0, 5) > (dir "/" n ".sh"); state = 2; next }
{ if (state) close(dir "/" n ".sh"); state = 0 }
