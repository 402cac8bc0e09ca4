#!/usr/bin/env bash
# The administrator's guide's section "A cluster that fails over by itself"
# followed word for word, as the server guide test follows its sections:
# every command block after a "<!-- failover-guide: WHO -->" line of
# doc/admin-guide.md runs in order, as WHO says, on the loopback: three
# machines (db1, db2, witness) as three loopback addresses, each with its
# folder here for what it keeps in /etc and /var; etcd on all three, two
# PostgreSQL nodes under Patroni in synchronous mode, haproxy on witness.
# Two offices: nuri reaches the leader from its Servidor's list of both
# nodes, puig through haproxy.
#
# Then, for both offices at once, a listing (qorventa --batch 1) across
# the guide's switchover, and across a kill -9 of the leader's postmaster
# in the opening and in the middle of the listing (6000 communities more
# than the demo's, over a slow link of the test's own, slow_link.py, 20 ms
# each way, make a listing last about a second and a half, its opening
# about half of it): each prints byte for
# byte what an undisturbed listing prints, or ends with its reason (an
# exit status that is not 0 and the reason on standard error); never
# another listing with exit status 0. Meanwhile small imports run one
# after another: every one that answered done is on the new leader, whole,
# and one that answered a failure is there whole or not at all. How long
# each fault kept the listing waiting is printed.
#
#   tests/guide/failover_guide_test.sh BUILD   (as root: it makes users;
#                                               exits 77, skipped, where
#                                               patroni, etcd or haproxy
#                                               are not installed)
#
# What a test machine changes in the blocks, and nothing else: the users'
# names (new ones, removed at the end) and homes, the installation roots,
# the machines' addresses (127.0.N.11 to 13 for 192.168.1.11 to 13) and
# the offices' and nodes' client addresses (the loopback's own,
# 127.0.0.1/32, the address connections on the loopback come from), the
# ports, the folders of /etc and /var each machine keeps, PostgreSQL's
# programs, the passwords, sudo -u (runuser) and systemctl (the daemon
# started here, in the background, as the service would start it). After
# the guide, the offices' Servidor and password lines are moved to the
# slow link's ends.
set -euo pipefail
cd "$(dirname "$0")/../.."
source=$PWD
build=$(cd "${1:?usage: tests/guide/failover_guide_test.sh BUILD}" && pwd)

skip() {
  echo "failover guide test skipped: $*" >&2
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "it makes users and runs the servers as their users, as root only"
for program in patroni patronictl etcd haproxy; do
  command -v "$program" >/dev/null || skip "$program is not installed (scripts/deps installs patroni, etcd-server and haproxy)"
done
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [ -z "$bindir" ] || ! getent passwd postgres >/dev/null; then
  skip "no PostgreSQL server installed (scripts/deps)"
fi

fail() {
  echo "failover guide test FAILED: $*" >&2
  for log in "$work"/*/patroni.log "$work"/*/etcd.log; do
    [ -f "$log" ] && { echo "--- $log" >&2; tail -n 15 "$log" >&2; }
  done
  exit 1
}

work=$(mktemp -d /tmp/zulfailover.XXXXXX)
chmod 755 "$work"
declare -A name=([alice]="zfa$$" [bob]="zfb$$")
machines=(db1 db2 witness)
cleanup() {
  # Patroni first, which would start its PostgreSQL again; then what it
  # left running, haproxy and etcd.
  for machine in "${machines[@]}"; do stop_daemon "$machine" patroni; done
  for machine in db1 db2; do
    if [ -f "$work/$machine/pgdata/postmaster.pid" ]; then
      runuser -u postgres -- "$bindir/pg_ctl" -D "$work/$machine/pgdata" -m immediate -w stop >/dev/null 2>&1 || true
    fi
  done
  for machine in "${machines[@]}" link; do
    stop_daemon "$machine" haproxy
    stop_daemon "$machine" etcd
    stop_daemon "$machine" slow_link
  done
  for user in "${name[@]}"; do
    if getent passwd "$user" >/dev/null; then userdel "$user" >/dev/null 2>&1 || true; fi
  done
  # ZUL_KEEP_FAILOVER_TEST=1 keeps the folder, its logs and the listings.
  if [ -n "${ZUL_KEEP_FAILOVER_TEST:-}" ]; then echo "kept: $work" >&2; else rm -rf "$work"; fi
}
# Stops MACHINE's DAEMON that the test started (its process id in a file
# of the machine's folder), and waits until it is gone.
stop_daemon() { # MACHINE DAEMON
  local file="$work/$1/$2.pid" pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  rm -f "$file"
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}
trap cleanup EXIT

# The machines' addresses: a loopback subnet of the test's own, and ports
# free at every one of them.
subnet=127.0.$((20 + RANDOM % 200))
declare -A address=([db1]=$subnet.11 [db2]=$subnet.12 [witness]=$subnet.13)
free_everywhere() { # PORT...
  local port host
  for port in "$@"; do
    for host in 11 12 13 21 22 23; do
      if (exec 3<>"/dev/tcp/$subnet.$host/$port") 2>/dev/null; then return 1; fi
    done
  done
}
while :; do
  base=$((20000 + RANDOM % 20000))
  free_everywhere "$base" $((base + 1)) $((base + 2)) $((base + 3)) $((base + 4)) && break
done
pg_port=$base rest_port=$((base + 1)) etcd_port=$((base + 2)) peer_port=$((base + 3)) proxy_port=$((base + 4))
for machine in "${machines[@]}"; do
  mkdir -p "$work/$machine/socket" "$work/$machine/root"
  chown postgres "$work/$machine" "$work/$machine/socket"
done
mkdir -p "$work/office/root" "$work/link"
administrator_password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
replication_password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')

# The programs, installed side by side as the package installs them.
mkdir -p "$work/bin"
cp "$build/tools/zulinst" "$build/tools/zuldb" "$build/tools/zulini" "$build/tools/zulprint/zulprint" \
  "$build/app/qorventa" "$work/bin/"
chmod 755 "$work/bin"
shipped="$build/share/qorventa/data"
[ -f "$shipped/FinquesH.ini" ] || shipped="$source/demo/data"

# The offices' users and their CSV files: the demo's communities and
# owners, and 6000 communities more, each with its president, so that the
# listing takes a few seconds and a fault lands where it is meant to.
mkdir -p "$work/home" "$work/srv"
for user in "${name[@]}"; do
  if getent passwd "$user" >/dev/null; then fail "user $user exists already"; fi
  useradd -m -d "$work/home/$user" -s /bin/bash "$user" || fail "useradd $user"
  home="$work/home/$user"
  {
    cat demo/data/FinquesH.csv
    awk 'BEGIN { for (c = 1000; c < 7000; c++) printf "%04d,\"C. Nova, %d\",Vic,08500,H%08d,1A\n", c, c, c }'
  } >"$home/communities.csv"
  {
    cat demo/data/PropietH.csv
    awk 'BEGIN { for (c = 1000; c < 7000; c++) printf "%04d,1A,Presidenta %d,93%07d,100\n", c, c, c }'
  } >"$home/owners.csv"
  chown "$user" "$home"/*.csv
done
for office in nuri puig; do
  "$build/tools/zulinst" root "$work/srv/$office" --print-program "$build/tools/zulprint/zulprint" \
    >/dev/null || fail "zulinst root $office"
done

# The guide's blocks, in order, as the server guide test reads its own.
blocks="$work/blocks"
mkdir "$blocks"
awk -v dir="$blocks" -v marker=failover-guide -f tests/support/guide_blocks.awk doc/admin-guide.md
count=$(find "$blocks" -name '*.who' | wc -l)
[ "$count" -ge 1 ] || fail "doc/admin-guide.md marks no failover-guide block"
for n in $(seq "$count"); do
  [ -s "$blocks/$n.sh" ] || fail "doc/admin-guide.md: failover-guide block $n holds no command"
  machine=$(sed -n 's/.* on \(db1\|db2\|witness\)$/\1/p' "$blocks/$n.who")
  # A block of no machine's runs on an office's machine.
  echo "${machine:-office}" >"$blocks/$n.machine"
  m="$work/${machine:-office}"
  sed -i -E \
    -e "s/\balice\b/${name[alice]}/g; s/\bbob\b/${name[bob]}/g" \
    -e "s|/srv/|$work/srv/|g" \
    -e "s|/usr/share/qorventa/data|$shipped|g" \
    -e "s|/var/run/postgresql|$m/socket|g" \
    -e "s|/var/lib/postgresql/15/offices\.pgpass|$m/patroni.pgpass|g" \
    -e "s|/var/lib/postgresql/15/offices|$m/pgdata|g" \
    -e "s|/usr/lib/postgresql/15/bin|$bindir|g" \
    -e "s|/etc/patroni/offices\.yml|$m/patroni.yml|g" \
    -e "s|/etc/default/etcd|$m/etcd.env|g" \
    -e "s|/var/lib/etcd/default|$m/etcd|g" \
    -e "s|/etc/haproxy/haproxy\.cfg|$m/haproxy.cfg|g" \
    -e 's#192\.168\.1\.[0-9]+/[0-9]+#127.0.0.1/32#g' \
    -e "s/192\.168\.1\.(1[123])/$subnet.\1/g; s/192\\\\\.168\\\\\.1\\\\\.(1[123])/$subnet.\1/g" \
    -e "s/\b5432\b/$pg_port/g; s/\b8008\b/$rest_port/g; s/\b2379\b/$etcd_port/g" \
    -e "s/\b2380\b/$peer_port/g; s/\b5000\b/$proxy_port/g" \
    -e "s/THE-ADMINISTRATOR-PASSWORD/$administrator_password/g" \
    -e "s/THE-REPLICATION-PASSWORD/$replication_password/g" \
    "$blocks/$n.sh" "$blocks/$n.who"
done

# systemctl on a machine of the test: the daemon started in the
# background, as the service would start it, its process id kept; the
# machine's own PostgreSQL service is not there (Patroni runs its own).
cat >"$work/systemctl.sh" <<'EOF'
systemctl() {
  local action=$1 unit
  case "$action" in enable | disable) [ "${2:-}" = --now ] && shift ;; esac
  unit=$2
  [ "$action" = enable ] && action=start
  [ "$action" = disable ] && action=stop
  case "$unit" in
    postgresql) return 0 ;;
    etcd)
      [ "$action" = start ] || { stop_daemon etcd; [ "$action" = stop ] && return 0; }
      (set -a && . "$MACHINE/etcd.env" && exec etcd) >"$MACHINE/etcd.log" 2>&1 &
      echo $! >"$MACHINE/etcd.pid" ;;
    patroni@offices)
      [ "$action" = start ] || { stop_daemon patroni; [ "$action" = stop ] && return 0; }
      runuser -u postgres -- patroni "$MACHINE/patroni.yml" >"$MACHINE/patroni.log" 2>&1 &
      echo $! >"$MACHINE/patroni.pid" ;;
    haproxy)
      [ "$action" = start ] || { stop_daemon haproxy; [ "$action" = stop ] && return 0; }
      haproxy -db -f "$MACHINE/haproxy.cfg" >"$MACHINE/haproxy.log" 2>&1 &
      echo $! >"$MACHINE/haproxy.pid" ;;
    *) echo "systemctl: no unit $unit on this test machine" >&2; return 1 ;;
  esac
}
stop_daemon() {
  local file="$MACHINE/$1.pid" pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file"); rm -f "$file"
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
}
EOF

# An HTTP status of a REST API: 200, 503, or 000 when nothing answers.
http_status() { # ADDRESS PORT METHOD PATH
  local status
  status=$(timeout 3 bash -c "exec 3<>/dev/tcp/$1/$2 && printf '$3 $4 HTTP/1.0\r\n\r\n' >&3 && head -n 1 <&3" 2>/dev/null |
    awk '{ print $2 }') || true
  echo "${status:-000}"
}
# The node that leads now, or nothing.
leader() {
  local node
  for node in db1 db2; do
    if [ "$(http_status "${address[$node]}" "$rest_port" GET /primary)" = 200 ]; then
      echo "$node"
      return
    fi
  done
}
# Waits until the cluster is whole again: one leader that takes changes,
# the other its synchronous standby (its /sync answers 200); at most
# SECONDS.
settle() { # SECONDS
  local deadline=$((SECONDS + $1)) lead other
  while [ "$SECONDS" -lt "$deadline" ]; do
    lead=$(leader)
    if [ -n "$lead" ]; then
      other=db1
      [ "$lead" = db1 ] && other=db2
      if [ "$(http_status "${address[$other]}" "$rest_port" GET /sync)" = 200 ] &&
        [ "$(runuser -u postgres -- "$bindir/psql" -XAtq -h "$work/$lead/socket" -p "$pg_port" -d postgres \
          -c 'SELECT pg_is_in_recovery()' 2>/dev/null)" = f ]; then
        return 0
      fi
    fi
    sleep 0.5
  done
  return 1
}

run_block() {
  local n=$1 who script machine user
  who=$(cat "$blocks/$n.who")
  machine=$(cat "$blocks/$n.machine")
  script="$blocks/$n.run"
  {
    echo 'set -euo pipefail'
    # The machine's port for PostgreSQL's own clients (Debian's is their
    # default).
    echo "export PATH='$work/bin':\"\$PATH\" MACHINE='$work/$machine' PGPORT=$pg_port"
    echo 'sudo() { if [ "$1" = -u ]; then local who=$2; shift 2; runuser -u "$who" -- env PATH="$PATH" PGPORT="$PGPORT" "$@"; else "$@"; fi; }'
    cat "$work/systemctl.sh"
    cat "$blocks/$n.sh"
  } >"$script"
  chmod 644 "$script"
  # The offices' files, copied from the node they were made on, as the
  # guide says.
  if [ "$machine" = office ]; then cp "$work"/db1/root/*.office "$work/office/root/" 2>/dev/null || true; fi
  echo "  failover guide, $who:"
  sed 's/^/    $ /' "$blocks/$n.sh"
  user=${who#as }
  user=${user% on *}
  case "$user" in
    root) (cd "$work/$machine/root" && setsid bash "$script" </dev/null) >"$blocks/$n.out" 2>&1 ;;
    ?*) setsid -w su -l "$user" -c "bash '$script'" </dev/null >"$blocks/$n.out" 2>&1 ;;
    *) fail "doc/admin-guide.md: failover-guide block $n: no one to run it: \"$who\"" ;;
  esac || fail "failover-guide block $n ($who) failed: $(cat "$blocks/$n.out")"
  sed 's/^/      /' "$blocks/$n.out"
}

echo "Following the administrator's guide's cluster that fails over by itself..."
switchover=""
for n in $(seq "$count"); do
  case "$(cat "$blocks/$n.who")" in
    switchover*) switchover=$n; continue ;;
  esac
  run_block "$n"
  # What a reader waits for before the next step: etcd's three members
  # answering, the first node leading, the second following.
  if grep -q 'systemctl start etcd' "$blocks/$n.sh" && [ "$(cat "$blocks/$n.machine")" = witness ]; then
    for _ in $(seq 100); do
      [ "$(http_status "${address[witness]}" "$etcd_port" GET /health)" = 200 ] && break
      sleep 0.2
    done
  fi
  if grep -q 'patroni@offices' "$blocks/$n.sh"; then
    machine=$(cat "$blocks/$n.machine")
    for _ in $(seq 120); do
      [ "$(http_status "${address[$machine]}" "$rest_port" GET /health)" = 200 ] && break
      sleep 0.5
    done
    [ "$machine" = db2 ] && { settle 60 || fail "db2 does not follow db1 as its synchronous standby"; }
  fi
done
[ -n "$switchover" ] || fail "doc/admin-guide.md marks no switchover block"
[ "$(leader)" = db1 ] || fail "db1 does not lead after the guide's steps"
[ "$(http_status "${address[db2]}" "$rest_port" GET /sync)" = 200 ] || fail "db2 is not a synchronous standby"

# The offices reach the servers over a slow link (20 ms each way, a
# forwarder of the test's own): nuri's Servidor names the link's two ends
# for the nodes (127.0.N.21 and 22), puig's the link's end for haproxy
# (127.0.N.23); each user's password file gets their lines.
python3 "$source/tests/guide/slow_link.py" 20 "$subnet.21:$pg_port" "${address[db1]}:$pg_port" \
  "$subnet.22:$pg_port" "${address[db2]}:$pg_port" "$subnet.23:$proxy_port" "${address[witness]}:$proxy_port" \
  >"$work/link/slow_link.log" 2>&1 &
echo $! >"$work/link/slow_link.pid"
declare -A user_of=([nuri]=${name[alice]} [puig]=${name[bob]})
for office in nuri puig; do
  ini="$work/srv/$office/Nuri.ini"
  servidor=$("$work/bin/zulini" get "$ini" Dades Servidor) || fail "the $office's Servidor cannot be read"
  "$work/bin/zulini" set "$ini" Dades Servidor "$(sed "s/$subnet\.1\([123]\)/$subnet.2\1/g" <<<"$servidor")" ||
    fail "the $office's Servidor cannot be set"
  pgpass="$work/home/${user_of[$office]}/.pgpass"
  sed -n "s/^$subnet\.1\([123]\):/$subnet.2\1:/p" "$pgpass" >"$work/link.pgpass"
  cat "$work/link.pgpass" >>"$pgpass"
done
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/$subnet.23/$proxy_port") 2>/dev/null && break
  sleep 0.1
done

# A listing of OFFICE as its user, into the terminal's file; its exit
# status, and its standard error in listing.err.
for office in nuri puig; do
  su -l "${user_of[$office]}" -c "'$work/bin/zulinst' terminal ~/t --device ~/LIST.TXT >/dev/null" ||
    fail "zulinst terminal for $office"
done
listing() { # OFFICE
  local user=${user_of[$1]}
  rm -f "$work/home/$user/LIST.TXT"
  su -l "$user" -c "ZULROOT='$work/srv/$1/' ZULEXE='$work/srv/$1/BIN/' ZULTMP=~/t/ '$work/bin/qorventa' --batch 1" \
    >"$work/$1.listing.out" 2>"$work/$1.listing.err"
}
# Small imports of OFFICE, one after another until STOP exists, into a
# file of their own (FILE) beside the office's: each batch of five owners
# with keys no other batch has; its number and its exit status (0: done)
# in OFFICE.FILE.imports.
importer() { # OFFICE FILE STOP
  local office=$1 file=$2 stop=$3 user=${user_of[$1]} batch=0 flat key status
  local log="$work/$office.$file"
  : >"$log.imports"
  while [ ! -e "$stop" ]; do
    batch=$((batch + 1))
    {
      echo 'Comunitat,Pis,Nom,Telefon,Coeficient'
      for flat in 1 2 3 4 5; do
        key=$((batch * 5 + flat))
        printf '%04d,%02d,Lot %d,%d,1\n' $((key / 100 + 6)) $((key % 100)) "$batch" "$key"
      done
    } >"$log.$batch.csv"
    chmod 644 "$log.$batch.csv"
    status=0
    su -l "$user" -c "ZULROOT='$work/srv/$office/' '$work/bin/zuldb' import '$shipped/PropietH.ini' 'server:DADES\\$file' '$log.$batch.csv'" \
      >/dev/null 2>>"$log.imports.err" || status=$?
    echo "$batch $status" >>"$log.imports"
  done
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Sleeps PERCENT of MILLISECONDS.
sleep_part() { # MILLISECONDS PERCENT
  local ms=$(($1 * $2 / 100))
  sleep "$((ms / 1000)).$(printf '%03d' $((ms % 1000)))"
}

echo "Undisturbed listings..."
declare -A expected_ms
for office in nuri puig; do
  start=$(now_ms)
  listing "$office" || fail "the undisturbed listing of $office: $(cat "$work/$office.listing.err")"
  expected_ms[$office]=$(($(now_ms) - start))
  cp "$work/home/${user_of[$office]}/LIST.TXT" "$work/$office.expected"
  [ -s "$work/$office.expected" ] || fail "the undisturbed listing of $office printed nothing"
  echo "  $office: ${expected_ms[$office]} ms, $(wc -c <"$work/$office.expected") bytes"
done
shortest=$((expected_ms[nuri] < expected_ms[puig] ? expected_ms[nuri] : expected_ms[puig]))

# The guide's switchover, from the node that leads now to the other.
switch_over() { # FROM TO
  sed -e "s/--leader db1/--leader $1/; s/--candidate db2/--candidate $2/" "$blocks/$switchover.sh" >"$work/switchover.sh"
  (cd "$work/db1/root" && bash "$work/switchover.sh") >"$work/switchover.out" 2>&1 ||
    fail "the guide's switchover from $1 to $2: $(cat "$work/switchover.out")"
}
# The kill -9 of the leader's postmaster.
kill_leader() { # LEADER
  kill -9 "$(head -n 1 "$work/$1/pgdata/postmaster.pid")" || fail "the postmaster of $1 cannot be killed"
}

# One listing of each office at once, across FAULT (the guide's
# switchover, or a kill -9 of the leader's postmaster in the opening or in
# the middle of the listings), imports of each office running meanwhile,
# the first of them done before the fault.
serial=0
report=""
across() { # FAULT
  local fault=$1 lead other stop start status took file office user out line
  serial=$((serial + 1))
  file=Diari$serial
  stop="$work/stop.$serial"
  settle 120 || fail "the cluster is not whole before the listings across $fault"
  lead=$(leader)
  other=db1
  [ "$lead" = db1 ] && other=db2
  local -A importer_pid listing_pid
  for office in nuri puig; do
    importer "$office" "$file" "$stop" &
    importer_pid[$office]=$!
  done
  for office in nuri puig; do
    for _ in $(seq 300); do
      grep -q ' 0$' "$work/$office.$file.imports" 2>/dev/null && break
      sleep 0.1
    done
    grep -q ' 0$' "$work/$office.$file.imports" ||
      fail "no import of $office is done before the $fault: $(tail -n 3 "$work/$office.$file.imports.err")"
  done
  start=$(now_ms)
  for office in nuri puig; do
    listing "$office" &
    listing_pid[$office]=$!
  done
  # A fault that came after a listing ended would prove nothing.
  running() {
    local office
    for office in nuri puig; do
      kill -0 "${listing_pid[$office]}" 2>/dev/null || fail "$office's listing ended before the $fault: it is too quick"
    done
  }
  case "$fault" in
    switchover)
      sleep_part "$shortest" 40
      running
      # The switchover's own command takes a moment: the fault is when it
      # is sent.
      switch_over "$lead" "$other" ;;
    opening)
      # As soon as both listings have a session on the leader: they open
      # their files.
      local sessions=0
      for _ in $(seq 200); do
        sessions=$(runuser -u postgres -- "$bindir/psql" -XAtq -h "$work/$lead/socket" -p "$pg_port" -d postgres \
          -c "SELECT count(DISTINCT usename) FROM pg_stat_activity WHERE application_name LIKE 'zul qorventa %'" 2>/dev/null) || true
        [ "$sessions" = 2 ] && break
        sleep 0.02
      done
      [ "$sessions" = 2 ] || fail "the listings' sessions never showed on the leader $lead"
      running
      kill_leader "$lead" ;;
    middle)
      # Past the opening (its round trips over the slow link take about
      # half of a listing), before the end.
      sleep_part "$shortest" 75
      running
      kill_leader "$lead" ;;
  esac
  for office in nuri puig; do
    status=0
    wait "${listing_pid[$office]}" || status=$?
    took=$(($(now_ms) - start))
    user=${user_of[$office]}
    out="$work/home/$user/LIST.TXT"
    if [ "$status" -eq 0 ]; then
      [ -s "$out" ] && cmp -s "$out" "$work/$office.expected" ||
        fail "$office's listing across the $fault of $lead exited 0 with another listing: $(diff "$work/$office.expected" "$out" | head -5)"
      outcome="the listing as undisturbed"
    else
      [ -s "$work/$office.listing.err" ] || fail "$office's listing across the $fault of $lead ended with $status and no reason"
      [ ! -s "$out" ] || fail "$office's listing across the $fault of $lead ended with $status and printed $(wc -c <"$out") bytes"
      outcome="ended after $took ms with exit status $status: $(head -n 1 "$work/$office.listing.err")"
    fi
    [ "$status" -eq 0 ] && outcome="$took ms (undisturbed ${expected_ms[$office]} ms): waited about $((took - expected_ms[$office])) ms, then printed the listing as undisturbed"
    line="$office ($([ "$office" = nuri ] && echo "Servidor of both nodes" || echo "haproxy")) across the $fault of $lead: $outcome"
    echo "  $line"
    report+="  $line"$'\n'
  done
  touch "$stop"
  for office in nuri puig; do wait "${importer_pid[$office]}" || true; done
  settle 120 || fail "the cluster is not whole again after the listings across the $fault of $lead"
  # Every import that answered done is on the leader now, whole; one that
  # answered a failure, whole or not at all.
  local batch answered found done failed log
  for office in nuri puig; do
    user=${user_of[$office]}
    log="$work/$office.$file"
    su -l "$user" -c "ZULROOT='$work/srv/$office/' '$work/bin/zuldb' export '$shipped/PropietH.ini' 'server:DADES\\$file'" \
      >"$log.csv" 2>"$log.err" || fail "$office's $file cannot be exported: $(cat "$log.err")"
    done=0 failed=0
    while read -r batch answered; do
      found=$(grep -c ",Lot $batch," "$log.csv" || true)
      if [ "$answered" -eq 0 ]; then
        done=$((done + 1))
        [ "$found" -eq 5 ] ||
          fail "$office's import $batch across the $fault of $lead answered done, and $found of its 5 records are on the new leader"
      else
        failed=$((failed + 1))
        [ "$found" -eq 0 ] || [ "$found" -eq 5 ] ||
          fail "$office's import $batch across the $fault of $lead failed ($answered) with $found of its 5 records kept"
      fi
    done <"$log.imports"
    echo "    $office's imports meanwhile: $done done and on the new leader, whole; $failed failed, each whole or not at all"
  done
}

echo "Listings across failovers..."
for fault in switchover opening middle; do across "$fault"; done
echo "failover guide test passed in $SECONDS s: $count blocks followed; the listings across failovers:"
printf '%s' "$report"
