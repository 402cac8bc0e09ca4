#!/usr/bin/env bash
# The Debian package as an office uses it: built (scripts/package), checked
# by lintian, then the README's quick start followed word for word: its
# command blocks (each after a "<!-- quick-start: WHO -->" line) run as the
# marker says, from building and installing the package to an installation
# shared by two users of a group, the office's CSV files imported by one of
# them and the first listing run in tmux through the form to the preview and
# a saved PDF. Between, the manual pages are rendered and the programs'
# versions checked; at the end the package is purged. Nothing may be left
# behind outside the temporary folder. First of all, the links of the
# README and the guides are checked (check_links.py).
#
# What a test machine changes in the quick start, and nothing else: the
# users' and the group's names (new ones, removed at the end), their homes
# and the installation root (in the temporary folder), the office's CSV
# files (the demo's), and sudo (the test runs as root already).
#
#   tests/package/package_test.sh     (as root: it installs and removes a package)
set -euo pipefail
cd "$(dirname "$0")/../.."
source=$PWD

if [ "$(id -u)" -ne 0 ]; then
  echo "package test skipped: installing a package with dpkg needs root" >&2
  exit 0
fi
if dpkg-query -W -f='${Status}' qorventa 2>/dev/null | grep -q installed; then
  echo "package test: qorventa is installed on this machine; remove it first" \
    "(dpkg --purge qorventa), the test installs and purges its own" >&2
  exit 1
fi

fail() {
  echo "package test FAILED: $*" >&2
  exit 1
}

# The README and the guides the package's users are sent to link to
# sections that exist.
tests/package/check_links.py README.md doc/*.md || fail "README.md or doc/ links to what is not there"

deb=$(scripts/package)
echo "Package: $deb"
dpkg-deb --field "$deb"

work=$(mktemp -d /tmp/zulpackage.XXXXXX)
# The quick start's users reach their homes and the installation root in here.
chmod 755 "$work"
socket="$work/tmux.sock"
# The quick start's names on this machine: new users and a new group.
declare -A name=([alice]="zqa$$" [bob]="zqb$$" [office]="zqo$$")
remove_office() {
  local user
  for user in "${name[alice]}" "${name[bob]}"; do
    # A login of the user's that tmux has just hung up may take a moment to end.
    for _ in $(seq 100); do
      getent passwd "$user" >/dev/null || break
      userdel "$user" >/dev/null 2>&1 && break
      sleep 0.05
    done
    if getent passwd "$user" >/dev/null; then echo "package test: user $user is left" >&2; fi
  done
  if getent group "${name[office]}" >/dev/null; then groupdel "${name[office]}" || true; fi
}
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  remove_office
  # A failed run must not leave the package on the machine either.
  if dpkg-query -W -f='${Status}' qorventa 2>/dev/null | grep -q installed; then
    dpkg --purge qorventa >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# Whatever the programs (and lintian, and man) keep for a user stays here.
export HOME="$work" TMPDIR="$work"

echo "lintian:"
status=0
lintian --fail-on error --tag-display-limit 0 "$deb" > "$work/lintian" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian" || true
[ "$status" -eq 0 ] || fail "lintian reports errors"

# Every path outside the temporary folder, before and after; what changes by
# itself (logs, dpkg's and apt's own state and triggers, man's index, the
# account files' backups) is left out.
snapshot() {
  find /usr /etc /opt /srv /var /root /home -xdev 2>/dev/null |
    grep -Ev '^/var/(log|cache/man|cache/debconf|cache/ldconfig|cache/apt|tmp)(/|$)|^/var/lib/dpkg/(status|status-old|available|lock.*|triggers/.*|updates/.*)$|^/var/lib/apt/(extended_states|lists/lock|lists/partial)$|^/etc/ld\.so\.cache$|^/etc/(passwd|group|shadow|gshadow|subuid|subgid)-?$|^/root/\.(cache|lesshst|local/share/lintian)' |
    sort
}
snapshot > "$work/before"

# The quick start's command blocks, in order: block N's commands in
# quick-start/N.sh, who runs them in quick-start/N.who. A block is the
# indented lines after its marker (blank lines before them aside).
blocks="$work/quick-start"
mkdir "$blocks"
awk -v dir="$blocks" -v marker=quick-start -f tests/support/guide_blocks.awk README.md
count=$(find "$blocks" -name '*.who' | wc -l)
[ "$count" -ge 4 ] || fail "README.md marks $count quick-start blocks, not the four or more of its quick start"
for n in $(seq "$count"); do
  [ -s "$blocks/$n.sh" ] || fail "README.md: quick-start block $n holds no command"
  # This machine's names, and the installation root in the temporary folder.
  sed -i -e "s/\balice\b/${name[alice]}/g; s/\bbob\b/${name[bob]}/g; s/\boffice\b/${name[office]}/g" \
    -e "s|/srv/nuri|$work/nuri|g" "$blocks/$n.sh" "$blocks/$n.who"
done

# The office's two users, who exist before the quick start begins, with
# homes in the temporary folder and the CSV files of their spreadsheets.
for user in "${name[alice]}" "${name[bob]}"; do
  if getent passwd "$user" >/dev/null; then fail "user $user exists already"; fi
  useradd -m -d "$work/home/$user" -s /bin/bash "$user" || fail "useradd $user"
done
if getent group "${name[office]}" >/dev/null; then fail "group ${name[office]} exists already"; fi
home_a="$work/home/${name[alice]}"
# As a spreadsheet saves its sheets where the comma is the decimal sign:
# semicolons, Windows-1252, CRLF, and the codes and postcodes typed as
# numbers, so without their leading zeros (0637 is 637, 08907 is 8907).
spreadsheet_csv() {
  python3 - "$1" "$2" <<'PY' || fail "cannot make $2 from $1"
import csv, sys
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    rows = list(csv.reader(f))
numbers = [i for i, name in enumerate(rows[0]) if name in ("Codi", "CodiPostal", "Comunitat")]
for row in rows[1:]:
    for i in numbers:
        if row[i].isdigit():
            row[i] = str(int(row[i]))
with open(sys.argv[2], "w", encoding="cp1252", newline="") as f:
    csv.writer(f, delimiter=";", lineterminator="\r\n").writerows(rows)
PY
}
spreadsheet_csv "$source/demo/data/FinquesH.csv" "$work/communities.csv"
spreadsheet_csv "$source/demo/data/PropietH.csv" "$work/owners.csv"
grep -q '^637;Av. de Catalunya, 187;.*;8907;' "$work/communities.csv" ||
  fail "the spreadsheet's communities.csv does not hold the code and postcode as numbers"
install -o "${name[alice]}" -m 644 "$work/communities.csv" "$home_a/communities.csv"
install -o "${name[alice]}" -m 644 "$work/owners.csv" "$home_a/owners.csv"

# Runs quick-start block N as its marker says: as root from the sources'
# folder, or in a login shell of the user it names, as after logging in again.
run_block() {
  local n=$1 who script
  who=$(cat "$blocks/$n.who")
  script="$blocks/$n.run"
  {
    echo 'set -euo pipefail'
    if ! command -v sudo >/dev/null; then echo 'sudo() { "$@"; }'; fi
    cat "$blocks/$n.sh"
  } > "$script"
  chmod 644 "$script"
  echo "  quick start, $who:"
  sed 's/^/    $ /' "$blocks/$n.sh"
  case "$who" in
    install | "as root") (cd "$source" && bash "$script") > "$blocks/$n.out" 2>&1 ;;
    "as "*) su -l "${who#as }" -c "bash '$script'" > "$blocks/$n.out" 2>&1 ;;
    *) fail "README.md: quick-start block $n: no one to run it: \"$who\"" ;;
  esac || fail "quick-start block $n ($who) failed: $(cat "$blocks/$n.out")"
}

echo "Following the README's quick start..."
screen_block=
for n in $(seq "$count"); do
  case "$(cat "$blocks/$n.who")" in
    *", on the screen") screen_block=$n ;;
    *) run_block "$n" ;;
  esac
done
[ -n "$screen_block" ] || fail "README.md: no quick-start block runs on the screen"
dpkg-query -W -f='${Status}' qorventa 2>/dev/null | grep -q 'install ok installed' ||
  fail "the quick start did not install qorventa"

version=$(dpkg-query -W -f='${Version}' qorventa)
dpkg -L qorventa > "$work/files"

# The spreadsheet's numbers came in as the office typed them, zeros and all.
grep -q 'leading zeros put back' "$blocks"/*.out || fail "the import did not say it put zeros back"
/usr/bin/zuldb export /usr/share/qorventa/data/FinquesH.ini "$work/nuri/DADES/FinquesH.dat" |
  grep -q '^0637,"Av. de Catalunya, 187",.*,08907,' ||
  fail "the community 0637 was not imported with its code and postcode whole"

# The licence travels with the package, in Debian's machine-readable form.
copyright=/usr/share/doc/qorventa/copyright
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" ||
  fail "$copyright is not in the machine-readable format"
grep -qx 'License: Expat' "$copyright" || fail "$copyright does not give the Expat licence"
grep -q 'Permission is hereby granted, free of charge' "$copyright" ||
  fail "$copyright does not hold the licence's text"

echo "Programs, their versions and their manual pages:"
for program in qorventa zulprint zulini zuldb zulhelp zulkeys zulform zulinst; do
  [ -x "/usr/bin/$program" ] || fail "/usr/bin/$program not installed"
  [ "$("/usr/bin/$program" --version)" = "$program $version" ] ||
    fail "$program --version does not say $program $version"
  page="/usr/share/man/man1/$program.1.gz"
  grep -qx "$page" "$work/files" || fail "$page not in the package"
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man -l $page warns: $warnings"
  # Compressed reproducibly: no name or time in the gzip header.
  [ "$(od -An -tx1 -j4 -N4 "$page" | tr -d ' ')" = 00000000 ] || fail "$page holds a time stamp"
  echo "  $program $version, $page"
done

root="$work/nuri"
[ "$(readlink "$root/BIN/ZULPRINT")" = /usr/bin/zulprint ] ||
  fail "BIN/ZULPRINT does not lead to /usr/bin/zulprint"
[ "$(stat -c %G "$root/DADES")" = "${name[office]}" ] || fail "$root/DADES is not the group's"
zulinst terminal "$work/T3" --root "$root" > "$work/terminal.out" ||
  fail "zulinst terminal: $(cat "$work/terminal.out")"
grep -qx "  export ZULTMP='$work/T3/'" "$work/terminal.out" || fail "zulinst terminal: no ZULTMP"

echo "Running the quick start's listing in tmux up to the preview and a saved PDF..."
user=$(sed 's/^as //; s/, on the screen$//' "$blocks/$screen_block.who")
home=$(getent passwd "$user" | cut -d: -f6)
terminal=$(su -l "$user" -c 'printf %s "$ZULTMP"')
[ -n "$terminal" ] || fail "a login of $user does not set ZULTMP"
tmux_run() { env -u TMUX LC_ALL=C.UTF-8 tmux -u -S "$socket" "$@"; }
printf 'set -g default-terminal xterm-256color\nset -g escape-time 0\n' > "$work/tmux.conf"
# The user logs in (in the terminal's UTF-8 locale) and types the block.
tmux_run -f "$work/tmux.conf" new-session -d -x 100 -y 30 "su -l -w LC_ALL '$user'"
while IFS= read -r line; do
  tmux_run send-keys -t 0 -l "$line"
  tmux_run send-keys -t 0 Enter
done < "$blocks/$screen_block.sh"
wait_for() {
  for _ in $(seq 600); do
    if tmux_run capture-pane -p -t 0 | grep -qF -- "$1"; then return 0; fi
    sleep 0.05
  done
  tmux_run capture-pane -p -t 0 >&2 || true
  fail "the screen never showed \"$1\""
}
wait_gone() {
  for _ in $(seq 600); do
    if ! tmux_run capture-pane -p -t 0 | grep -qF -- "$1"; then return 0; fi
    sleep 0.05
  done
  tmux_run capture-pane -p -t 0 >&2 || true
  fail "the screen kept showing \"$1\""
}
wait_for "NOMBRE DE C"
tmux_run send-keys -t 0 Enter # the one copy proposed
wait_for "CONFIRMEU"
tmux_run send-keys -t 0 S
wait_for "Av. de Catalunya, 187"
wait_for "Joan Pagès Coll" # its president, found by the owner's code put back whole
wait_for "Administració de Finques Nuri"
tmux_run send-keys -t 0 s # save as PDF, in the terminal's folder as proposed
wait_for "zulprint.pdf"
tmux_run send-keys -t 0 Enter
wait_for "DESADES A ${terminal%/}/zulprint.pdf"
tmux_run send-keys -t 0 Enter # the message seen
wait_gone "DESADES A"
tmux_run send-keys -t 0 q
tmux_run send-keys -t 0 -l 'echo "exit=$?" > ~/exit'
tmux_run send-keys -t 0 Enter
for _ in $(seq 600); do [ -f "$home/exit" ] && break; sleep 0.05; done
[ "$(cat "$home/exit" 2>/dev/null)" = "exit=0" ] || fail "qorventa did not end with 0"
head -c 8 "$terminal/zulprint.tmp" | grep -q '^DEVICE' || fail "no print work file in $terminal"
head -c 5 "$terminal/zulprint.pdf" | grep -q '^%PDF-' || fail "no PDF saved in $terminal"
tmux_run kill-server

echo "Purging the package and removing the office's users and group..."
dpkg --purge qorventa >/dev/null || fail "dpkg --purge qorventa"
while read -r path; do
  if [ -e "$path" ] && [ ! -d "$path" ]; then fail "$path is left after the purge"; fi
done < "$work/files"
remove_office
for user in "${name[alice]}" "${name[bob]}"; do
  if getent passwd "$user" >/dev/null; then fail "user $user could not be removed"; fi
done
if getent group "${name[office]}" >/dev/null; then fail "group ${name[office]} could not be removed"; fi
snapshot > "$work/after"
if ! diff "$work/before" "$work/after" > "$work/diff"; then
  cat "$work/diff" >&2
  fail "paths outside $work changed"
fi
echo "package test passed: $(wc -l < "$work/files") paths installed and purged, nothing left behind"
