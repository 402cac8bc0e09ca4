#!/usr/bin/env bash
# The administrator's guide's sections on a database server followed word
# for word, as the package test follows the README's quick start: every
# command block after a "<!-- server-guide: WHO -->" line of
# doc/admin-guide.md runs in order, as WHO says, against two clusters of
# the test's own, each made as Debian makes one (the postgres user, peer
# login on the local socket, no other way in but what the guide adds to
# pg_hba.conf): the offices' server, and the machine the guide makes its
# standby. Then what the guide promises is checked: each office's role
# reaches its own database and is refused at the others' even where
# pg_hba.conf lets it try; after the guide's failover each office's files,
# on the promoted standby, export what was imported; the listing made from
# the restored dump equals the one made from the live database.
#
#   tests/guide/server_guide_test.sh BUILD   (as root: it makes users;
#                                             exits 77, skipped, otherwise)
#
# WHO is "as root" (a root shell in a folder of its own, the server's and
# the offices' administrator alike: one machine plays both here), "as
# NAME" (a login shell of that user, su -l), or either "on
# standby.office.lan" (the standby's machine: its cluster). What a test
# machine changes in the blocks, and nothing else (the table below): the
# users' names (new ones, removed at the end) and their homes, the
# installation roots, the servers' names (127.0.0.1 and 127.0.0.2) and the
# offices' addresses (the loopback), each cluster's socket, port, data and
# configuration folders, the dumps' folder, the shipped data's folder, the
# replication role's password (typed at its prompt, and written where the
# guide writes THE-PASSWORD), sudo -u (runuser, as root) and pg_ctlcluster
# (pg_ctl on the machine's cluster). The programs are this build's, copied
# into a folder of their own as a package installs them side by side.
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
# The guide writes the replication role's password into the postgres
# user's own password file, which is this machine's: kept and put back.
postgres_home=$(getent passwd postgres | cut -d: -f6)
postgres_pgpass="$postgres_home/.pgpass"
cleanup() {
  for data in "$work/pgdata" "$work/standby/main"; do
    if [ -f "$data/postmaster.pid" ]; then
      runuser -u postgres -- "$bindir/pg_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
  done
  if [ -e "$work/postgres.pgpass" ]; then
    mv -f "$work/postgres.pgpass" "$postgres_pgpass"
  elif [ -n "${pgpass_added:-}" ]; then
    rm -f "$postgres_pgpass"
  fi
  for user in "${name[@]}"; do
    if getent passwd "$user" >/dev/null; then userdel "$user" >/dev/null 2>&1 || true; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

if [ -e "$postgres_pgpass" ] || [ -L "$postgres_pgpass" ]; then
  cp -a "$postgres_pgpass" "$work/postgres.pgpass"
else
  pgpass_added=1
fi

# The two machines' clusters, as Debian's package makes one: only
# postgres, through the socket, may log in until the guide adds its
# lines. The server at 127.0.0.1, the standby's machine at 127.0.0.2, on
# one port, as two machines on 5432 would be.
# The standby's data folder is in one of postgres's, as Debian's is, since
# the guide removes it and has postgres make it again.
declare -A pgdata_of=([server]="$work/pgdata" [standby]="$work/standby/main")
declare -A socket=([server]="$work/socket" [standby]="$work/standby-socket")
declare -A address=([server]=127.0.0.1 [standby]=127.0.0.2)
# Starts or stops MACHINE's cluster, as pg_ctlcluster does there.
cluster() { # MACHINE start|stop|restart|reload
  local machine=$1 action=$2
  runuser -u postgres -- "$bindir/pg_ctl" -D "${pgdata_of[$machine]}" -l "${socket[$machine]}/server.log" \
    -w -t 60 -m fast -o "-c listen_addresses=${address[$machine]} -p $port -k ${socket[$machine]}" \
    "$action" >/dev/null
}
mkdir "$work/standby"
chown postgres "$work/standby"
for machine in server standby; do
  mkdir -p "${pgdata_of[$machine]}" "${socket[$machine]}"
  chown postgres "${pgdata_of[$machine]}" "${socket[$machine]}"
  runuser -u postgres -- "$bindir/initdb" -D "${pgdata_of[$machine]}" -U postgres --auth-local=peer \
    --auth-host=reject -E UTF8 --locale=C.UTF-8 --no-sync >"$work/initdb.log" 2>&1 ||
    fail "initdb: $(cat "$work/initdb.log")"
  echo "local all postgres peer" >"${pgdata_of[$machine]}/pg_hba.conf"
done
# A port free at both addresses; a cluster started meanwhile by a test
# beside may take it between the probe and the bind: then another.
for attempt in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 20000))
  while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || (exec 3<>"/dev/tcp/127.0.0.2/$port") 2>/dev/null; do
    port=$((port + 1))
  done
  if cluster server start; then
    cluster standby start && break
    cluster server stop || true
  fi
  grep -qs 'Address already in use' "${socket[server]}/server.log" "${socket[standby]}/server.log" &&
    [ "$attempt" -lt 5 ] ||
    fail "the clusters do not start: $(cat "${socket[server]}/server.log" "${socket[standby]}/server.log" 2>/dev/null)"
  rm -f "${socket[server]}/server.log" "${socket[standby]}/server.log"
done

# The programs, installed side by side as the package installs them (the
# print program beside zulinst, the shipped data where they look for it).
mkdir -p "$work/bin" "$work/share"
cp "$build/tools/zulinst" "$build/tools/zuldb" "$build/tools/zulini" "$build/tools/zulprint/zulprint" \
  "$build/app/qorventa" "$work/bin/"
ln -s "$build/share/qorventa" "$work/share/qorventa"
chmod 755 "$work/bin" "$work/share"
replica_password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
printf '%s\n%s\n' "$replica_password" "$replica_password" >"$work/typed"
chmod 644 "$work/typed"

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
awk -v dir="$blocks" -v marker=server-guide -f tests/support/guide_blocks.awk doc/admin-guide.md
count=$(find "$blocks" -name '*.who' | wc -l)
[ "$count" -ge 1 ] || fail "doc/admin-guide.md marks no server-guide block"
for n in $(seq "$count"); do
  [ -s "$blocks/$n.sh" ] || fail "doc/admin-guide.md: server-guide block $n holds no command"
  # The machine a block runs on: its cluster's folders and socket.
  machine=server
  case "$(cat "$blocks/$n.who")" in *" on standby.office.lan") machine=standby ;; esac
  echo "$machine" >"$blocks/$n.machine"
  sed -i -E \
    -e "s/\balice\b/${name[alice]}/g; s/\bbob\b/${name[bob]}/g" \
    -e "s|/srv/|$work/srv/|g" \
    -e "s|/usr/share/qorventa/data|$shipped|g" \
    -e "s|/var/run/postgresql|${socket[$machine]}|g" \
    -e "s#/(etc|var/lib)/postgresql/[0-9]+/main#${pgdata_of[$machine]}#g" \
    -e "s|/var/backups/|$work/backups/|g" \
    -e "s/dbserver\.office\.lan/127.0.0.1/g; s/standby\.office\.lan/127.0.0.2/g" \
    -e "s|192\.168\.[0-9]+\.0/24|127.0.0.1/32|g; s|192\.168\.[0-9]+\.[0-9]+/32|127.0.0.1/32|g" \
    -e "s/\b5432\b/$port/g; s/THE-PASSWORD/$replica_password/g" \
    "$blocks/$n.sh" "$blocks/$n.who"
done

# Runs block N as its marker says, on its machine: the installed programs
# first on the path, and that machine's socket and port (Debian's are the
# default) for the server's own tools. No block has a terminal: what a
# prompt asks for (the replication role's password, twice) comes from
# standard input.
declare -A home_folder=([server]="$work/root" [standby]="$work/root-standby")
mkdir "${home_folder[server]}" "${home_folder[standby]}"
run_block() {
  local n=$1 who script machine user
  who=$(cat "$blocks/$n.who")
  machine=$(cat "$blocks/$n.machine")
  script="$blocks/$n.run"
  {
    echo 'set -euo pipefail'
    echo "export PATH='$work/bin:$bindir':\"\$PATH\" PGHOST='${socket[$machine]}' PGPORT=$port"
    # sudo -u USER as root, keeping the path.
    echo 'sudo() { if [ "$1" = -u ]; then local who=$2; shift 2; runuser -u "$who" -- env PATH="$PATH" PGHOST="$PGHOST" PGPORT="$PGPORT" "$@"; else "$@"; fi; }'
    # Debian's pg_ctlcluster VERSION main ACTION, on this machine's cluster.
    echo "pg_ctlcluster() { runuser -u postgres -- '$bindir/pg_ctl' -D '${pgdata_of[$machine]}' -l '${socket[$machine]}/server.log' -w -t 60 -m fast -o '-c listen_addresses=${address[$machine]} -p $port -k ${socket[$machine]}' \"\$3\" >/dev/null; }"
    cat "$blocks/$n.sh"
  } >"$script"
  chmod 644 "$script"
  echo "  server guide, $who:"
  sed 's/^/    $ /' "$blocks/$n.sh"
  user=${who#as }
  user=${user% on *}
  case "$user" in
    root) (cd "${home_folder[$machine]}" && setsid -w bash "$script" <"$work/typed") >"$blocks/$n.out" 2>&1 ;;
    ?*) setsid -w su -l "$user" -c "bash '$script'" <"$work/typed" >"$blocks/$n.out" 2>&1 ;;
    *) fail "doc/admin-guide.md: server-guide block $n: no one to run it: \"$who\"" ;;
  esac || fail "server-guide block $n ($who) failed: $(cat "$blocks/$n.out")"
  sed 's/^/      /' "$blocks/$n.out"
}

echo "Following the administrator's guide on a database server..."
for n in $(seq "$count"); do run_block "$n"; done

# What the guide promised, checked on the server the offices use now:
# the standby, promoted by the guide's rehearsal, while the old primary is
# stopped. Each office's role, with its users' password file, reaches its
# own database; at the other's it is refused by the database's rights
# alone, even once pg_hba.conf lets every role try.
[ "$(runuser -u postgres -- "$bindir/psql" -h "${socket[standby]}" -p "$port" -XAtqc 'SELECT pg_is_in_recovery()')" = f ] ||
  fail "the standby was not promoted by the guide's failover"
if runuser -u postgres -- "$bindir/pg_ctl" -D "${pgdata_of[server]}" status >/dev/null 2>&1; then
  fail "the old primary still runs after the guide's failover"
fi
# The guide showed the standby streaming and synchronous before the failover.
grep -qE '^ *127\.0\.0\.1 +\| streaming +\| sync *$' "$blocks"/*.out ||
  fail "no block showed the standby streaming synchronously (pg_stat_replication)"
psql_as() { # USER CONNINFO SQL
  su -l "$1" -c "PGCONNECT_TIMEOUT=5 '$bindir/psql' -wXAtq '$2' -c '$3'" 2>&1
}
echo "host all all 127.0.0.1/32 scram-sha-256" >>"${pgdata_of[standby]}/pg_hba.conf"
cluster standby reload
sleep 1
for pair in "alice nuri puig" "bob puig nuri"; do
  read -r who own other <<<"$pair"
  user=${name[$who]}
  said=$(psql_as "$user" "host=127.0.0.2 port=$port dbname=$own user=$own" 'SELECT current_user') ||
    fail "$own's role cannot reach its own database with its password file: $said"
  [ "$said" = "$own" ] || fail "$own's database answers as $said"
  # A user may offer the role's password to any database.
  sed -n "s/^127\.0\.0\.1:$port:$own:$own:/127.0.0.2:$port:*:$own:/p" "$work/root/$own.office" \
    >>"$work/home/$user/.pgpass"
  if said=$(psql_as "$user" "host=127.0.0.2 port=$port dbname=$other user=$own" 'SELECT 1'); then
    fail "$own's role connects to $other's database"
  fi
  case "$said" in
    *"permission denied for database \"$other\""*) ;;
    *) fail "$own's role at $other's database is refused, but not for want of CONNECT: $said" ;;
  esac
done

# Each office's files on the promoted standby hold what it imported:
# exported, they equal the export of the same CSV files imported into a
# local file.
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
# The listing the guide made from the restored dump is the office's: byte
# for byte the one its live database gives now (nothing changed since).
user=${name[alice]}
su -l "$user" -c "set -e; '$work/bin/zulinst' terminal ~/live --device ~/LIVE.TXT >/dev/null
  ZULROOT='$work/srv/nuri/' ZULEXE='$work/srv/nuri/BIN/' ZULTMP=~/live/ '$work/bin/qorventa' --batch 1" ||
  fail "the live listing of nuri cannot be made"
restored="$work/home/$user/NURI-CHECK.TXT"
live="$work/home/$user/LIVE.TXT"
[ -s "$restored" ] || fail "the listing of the restored dump was not written"
cmp -s "$live" "$restored" || fail "the listing of the restored dump differs: $(diff "$live" "$restored" | head -5)"
echo "server guide test passed: $count blocks followed, two offices each on its own database," \
  "restored from a dump, and on a promoted standby"
