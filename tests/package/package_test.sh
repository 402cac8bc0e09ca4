#!/usr/bin/env bash
# The Debian package as an office uses it: built (scripts/package), checked
# by lintian, installed with dpkg, its manual pages rendered, an installation
# set up with zulinst in a temporary folder and filled with the demo's data
# by zuldb, the listing run in tmux through the form to the print program's
# preview, and the package purged. Nothing may be left behind outside the
# temporary folder.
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

deb=$(scripts/package)
echo "Package: $deb"
dpkg-deb --field "$deb"

work=$(mktemp -d /tmp/zulpackage.XXXXXX)
socket="$work/tmux.sock"
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null || true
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
# itself (logs, dpkg's own state and triggers, man's index) is left out.
snapshot() {
  find /usr /etc /opt /srv /var /root /home -xdev 2>/dev/null |
    grep -Ev '^/var/(log|cache/man|cache/debconf|cache/ldconfig|tmp)(/|$)|^/var/lib/dpkg/(status|status-old|available|lock.*|triggers/.*|updates/.*)$|^/etc/ld\.so\.cache$|^/root/\.(cache|lesshst|local/share/lintian)' |
    sort
}
snapshot > "$work/before"

dpkg -i "$deb" >/dev/null || fail "dpkg -i $deb"
version=$(dpkg-query -W -f='${Version}' qorventa)
dpkg -L qorventa > "$work/files"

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

echo "Setting up an installation in $work with zulinst..."
zulinst root "$work/NURI" --company 'Administració de Finques Nuri' > "$work/root.out" ||
  fail "zulinst root: $(cat "$work/root.out")"
zulinst terminal "$work/T3" --root "$work/NURI" > "$work/terminal.out" ||
  fail "zulinst terminal: $(cat "$work/terminal.out")"
[ "$(readlink "$work/NURI/BIN/ZULPRINT")" = /usr/bin/zulprint ] ||
  fail "BIN/ZULPRINT does not lead to /usr/bin/zulprint"
grep -qx "  export ZULTMP='$work/T3/'" "$work/terminal.out" || fail "zulinst terminal: no ZULTMP"
for name in FinquesH PropietH; do
  zuldb import "/usr/share/qorventa/data/$name.ini" "$work/NURI/DADES/$name.dat" \
    "$source/demo/data/$name.csv" || fail "zuldb import of $name"
done

echo "Running qorventa in tmux up to the print program's preview..."
# The settings zulinst printed, as a user would paste them.
cat > "$work/run.sh" <<EOF
$(grep '^  export' "$work/terminal.out")
qorventa
echo "exit=\$?" > '$work/exit'
sleep 600
EOF
tmux_run() { env -u TMUX LC_ALL=C.UTF-8 tmux -u -S "$socket" "$@"; }
printf 'set -g default-terminal xterm-256color\nset -g escape-time 0\n' > "$work/tmux.conf"
tmux_run -f "$work/tmux.conf" new-session -d -x 100 -y 30 "sh '$work/run.sh'"
wait_for() {
  for _ in $(seq 600); do
    if tmux_run capture-pane -p -t 0 | grep -qF -- "$1"; then return 0; fi
    sleep 0.05
  done
  tmux_run capture-pane -p -t 0 >&2 || true
  fail "the screen never showed \"$1\""
}
wait_for "NOMBRE DE C"
tmux_run send-keys -t 0 Enter # one copy
wait_for "CONFIRMEU"
tmux_run send-keys -t 0 Enter # S
wait_for "Av. de Catalunya, 187"
wait_for "Administració de Finques Nuri"
tmux_run send-keys -t 0 Escape
for _ in $(seq 600); do [ -f "$work/exit" ] && break; sleep 0.05; done
[ "$(cat "$work/exit" 2>/dev/null)" = "exit=0" ] || fail "qorventa did not end with 0"
head -c 8 "$work/T3/zulprint.tmp" | grep -q '^DEVICE' || fail "no print work file"
tmux_run kill-server

echo "Purging the package..."
dpkg --purge qorventa >/dev/null || fail "dpkg --purge qorventa"
while read -r path; do
  if [ -e "$path" ] && [ ! -d "$path" ]; then fail "$path is left after the purge"; fi
done < "$work/files"
snapshot > "$work/after"
if ! diff "$work/before" "$work/after" > "$work/diff"; then
  cat "$work/diff" >&2
  fail "paths outside $work changed"
fi
echo "package test passed: $(wc -l < "$work/files") paths installed and purged, nothing left behind"
