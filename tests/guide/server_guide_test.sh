#!/usr/bin/env bash
# The administrator's guide's sections on a database server followed word
# for word, as the package test follows the README's quick start: every
# command block after a "<!-- server-guide: WHO -->" line of
# doc/admin-guide.md runs in order, as WHO says, against a cluster of the
# test's own, made as Debian makes one (the postgres user, peer login on
# the local socket, no other way in but what the guide adds to pg_hba.conf).
# Then what the guide promises is checked: each office's role reaches its
# own database and is refused at the others' even where pg_hba.conf lets
# it try, and each office's files on the server export what was imported.
#
#   tests/guide/server_guide_test.sh BUILD   (as root: it makes users;
#                                             exits 77, skipped, otherwise)
#
# WHO is "as root" (a root shell in a folder of its own, the server's and
# the offices' administrator alike: one machine plays both here) or "as
# NAME" (a login shell of that user, su -l). What a test machine changes in
# the blocks, and nothing else (the table below): the users' names (new
# ones, removed at the end) and their homes, the installation roots, the
# server's name and the office's addresses (the loopback), its socket,
# port and configuration folder (the test's cluster), the shipped data's
# folder and the programs' (the build's), and sudo -u (runuser, as root).
set -euo pipefail
cd "$(dirname "$0")/../.."
source=$PWD
build=$(cd "${1:?usage: tests/guide/server_guide_test.sh BUILD}" && pwd)

if [ "$(id -u)" -ne 0 ]; then
  echo "server guide test skipped: it makes users and runs the server as postgres, as root only" >&2
  exit 77
fi
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [ -z "$bindir" ] || ! getent passwd postgres >/dev/null; then
  echo "server guide test skipped: no PostgreSQL server installed (scripts/deps)" >&2
  exit 77
fi

fail() {
  echo "server guide test FAILED: $*" >&2
  exit 1
}

work=$(mktemp -d /tmp/zulguide.XXXXXX)
chmod 755 "$work"
declare -A name=([alice]="zga$$" [bob]="zgb$$")
cleanup() {
  if [ -f "$work/pgdata/postmaster.pid" ]; then
    runuser -u postgres -- "$bindir/pg_ctl" -D "$work/pgdata" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  for user in "${name[@]}"; do
    if getent passwd "$user" >/dev/null; then userdel "$user" >/dev/null 2>&1 || true; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The cluster, as Debian's package makes it: only postgres, through the
# socket, may log in until the guide adds its lines.
mkdir -p "$work/pgdata" "$work/socket"
chown postgres "$work/pgdata" "$work/socket"
runuser -u postgres -- "$bindir/initdb" -D "$work/pgdata" -U postgres --auth-local=peer \
  --auth-host=reject -E UTF8 --locale=C.UTF-8 --no-sync >"$work/initdb.log" 2>&1 ||
  fail "initdb: $(cat "$work/initdb.log")"
echo "local all postgres peer" >"$work/pgdata/pg_hba.conf"
port=$((20000 + RANDOM % 20000))
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
runuser -u postgres -- "$bindir/pg_ctl" -D "$work/pgdata" -l "$work/socket/server.log" -w -t 60 \
  -o "-c listen_addresses=127.0.0.1 -p $port -k $work/socket" start >/dev/null ||
  fail "the cluster does not start: $(cat "$work/socket/server.log")"

# The offices' users, their spreadsheets' CSV files (the demo's, and a
# part of them for the second office), and their installations.
shipped="$build/share/qorventa/data"
[ -f "$shipped/FinquesH.ini" ] || shipped="$source/demo/data"
mkdir -p "$work/home" "$work/srv"
for user in "${name[@]}"; do
  if getent passwd "$user" >/dev/null; then fail "user $user exists already"; fi
  useradd -m -d "$work/home/$user" -s /bin/bash "$user" || fail "useradd $user"
done
install -o "${name[alice]}" -m 644 demo/data/FinquesH.csv "$work/home/${name[alice]}/communities.csv"
install -o "${name[alice]}" -m 644 demo/data/PropietH.csv "$work/home/${name[alice]}/owners.csv"
head -n 21 demo/data/FinquesH.csv >"$work/home/${name[bob]}/communities.csv"
awk -F, 'NR == 1 || $1 <= "0040"' demo/data/PropietH.csv >"$work/home/${name[bob]}/owners.csv"
chown "${name[bob]}" "$work/home/${name[bob]}"/*.csv
for office in nuri puig; do
  "$build/tools/zulinst" root "$work/srv/$office" --print-program "$build/tools/zulprint/zulprint" \
    >/dev/null || fail "zulinst root $office"
done

# The guide's blocks, in order: block N's commands in blocks/N.sh, who
# runs them in blocks/N.who. A block is the indented lines after its
# marker (blank lines before them aside).
blocks="$work/blocks"
mkdir "$blocks"
awk -v dir="$blocks" '
  /^<!-- server-guide: .* -->$/ {
    n++; who = $0; sub(/^<!-- server-guide: /, "", who); sub(/ -->$/, "", who)
    print who > (dir "/" n ".who"); close(dir "/" n ".who")
    printf "" > (dir "/" n ".sh"); state = 1; next
  }
  state == 1 && /^$/ { next }
  state >= 1 && /^    / { print substr($0, 5) > (dir "/" n ".sh"); state = 2; next }
  { if (state) close(dir "/" n ".sh"); state = 0 }
' doc/admin-guide.md
count=$(find "$blocks" -name '*.who' | wc -l)
[ "$count" -ge 1 ] || fail "doc/admin-guide.md marks no server-guide block"
for n in $(seq "$count"); do
  [ -s "$blocks/$n.sh" ] || fail "doc/admin-guide.md: server-guide block $n holds no command"
  sed -i -E \
    -e "s/\balice\b/${name[alice]}/g; s/\bbob\b/${name[bob]}/g" \
    -e "s|/srv/|$work/srv/|g" \
    -e "s|/usr/share/qorventa/data|$shipped|g" \
    -e "s|/var/run/postgresql|$work/socket|g" \
    -e "s|/etc/postgresql/[0-9]+/main|$work/pgdata|g" \
    -e "s/dbserver\.office\.lan/127.0.0.1/g" \
    -e "s|192\.168\.[0-9]+\.0/24|127.0.0.1/32|g" \
    "$blocks/$n.sh" "$blocks/$n.who"
done

# Runs block N as its marker says, with the build's programs first on the
# path and the cluster's socket and port (Debian's are the default) for
# the server's own tools.
mkdir "$work/root"
run_block() {
  local n=$1 who script
  who=$(cat "$blocks/$n.who")
  script="$blocks/$n.run"
  {
    echo 'set -euo pipefail'
    echo "export PATH='$build/tools:$bindir':\"\$PATH\" PGHOST='$work/socket' PGPORT=$port"
    # sudo -u USER as root, keeping the path.
    echo 'sudo() { if [ "$1" = -u ]; then local who=$2; shift 2; runuser -u "$who" -- env PATH="$PATH" PGHOST="$PGHOST" PGPORT="$PGPORT" "$@"; else "$@"; fi; }'
    cat "$blocks/$n.sh"
  } >"$script"
  chmod 644 "$script"
  echo "  server guide, $who:"
  sed 's/^/    $ /' "$blocks/$n.sh"
  case "$who" in
    "as root") (cd "$work/root" && bash "$script") >"$blocks/$n.out" 2>&1 ;;
    "as "*) su -l "${who#as }" -c "bash '$script'" >"$blocks/$n.out" 2>&1 ;;
    *) fail "doc/admin-guide.md: server-guide block $n: no one to run it: \"$who\"" ;;
  esac || fail "server-guide block $n ($who) failed: $(cat "$blocks/$n.out")"
  sed 's/^/      /' "$blocks/$n.out"
}

echo "Following the administrator's guide on a database server..."
for n in $(seq "$count"); do run_block "$n"; done

# What the guide promised. Each office's role, with its users' password
# file, reaches its own database; at the other's it is refused by the
# database's rights alone, even once pg_hba.conf lets every role try.
psql_as() { # USER CONNINFO SQL
  su -l "$1" -c "PGCONNECT_TIMEOUT=5 '$bindir/psql' -wXAtq '$2' -c '$3'" 2>&1
}
echo "host all all 127.0.0.1/32 scram-sha-256" >>"$work/pgdata/pg_hba.conf"
runuser -u postgres -- "$bindir/pg_ctl" -D "$work/pgdata" reload >/dev/null
sleep 1
for pair in "alice nuri puig" "bob puig nuri"; do
  read -r who own other <<<"$pair"
  user=${name[$who]}
  said=$(psql_as "$user" "host=127.0.0.1 port=$port dbname=$own user=$own" 'SELECT current_user') ||
    fail "$own's role cannot reach its own database with its password file: $said"
  [ "$said" = "$own" ] || fail "$own's database answers as $said"
  # A user may offer the role's password to any database.
  sed -n "s/^127\.0\.0\.1:$port:$own:$own:/127.0.0.1:$port:*:$own:/p" "$work/root/$own.office" \
    >>"$work/home/$user/.pgpass"
  if said=$(psql_as "$user" "host=127.0.0.1 port=$port dbname=$other user=$own" 'SELECT 1'); then
    fail "$own's role connects to $other's database"
  fi
  case "$said" in
    *"permission denied for database \"$other\""*) ;;
    *) fail "$own's role at $other's database is refused, but not for want of CONNECT: $said" ;;
  esac
done

# Each office's files on the server hold what it imported: exported, they
# equal the export of the same CSV files imported into a local file.
for pair in "alice nuri" "bob puig"; do
  read -r who office <<<"$pair"
  user=${name[$who]}
  home="$work/home/$user"
  for file in "FinquesH communities" "PropietH owners"; do
    read -r data csv <<<"$file"
    rm -f "$work/$data.dat"
    "$build/tools/zuldb" import "$shipped/$data.ini" "$work/$data.dat" "$home/$csv.csv" >/dev/null ||
      fail "the local import of $home/$csv.csv"
    "$build/tools/zuldb" export "$shipped/$data.ini" "$work/$data.dat" >"$work/expected.csv"
    su -l "$user" -c "ZULROOT='$work/srv/$office/' '$build/tools/zuldb' export '$shipped/$data.ini' 'server:DADES\\$data'" \
      >"$work/got.csv" || fail "$office's server:DADES\\$data cannot be exported by $user"
    [ -s "$work/expected.csv" ] && cmp -s "$work/expected.csv" "$work/got.csv" ||
      fail "$office's server:DADES\\$data does not hold what $user imported: $(diff "$work/expected.csv" "$work/got.csv" | head -5)"
  done
done
echo "server guide test passed: $count blocks followed, two offices each on its own database"
