#!/usr/bin/env bash
# Two machines sharing a folder over GlusterFS, on this one host: a switch, a
# server and two clients, each in its own network namespace, on a bridge and
# an address range of their own. The server runs glusterd and two volumes on
# brick folders ("tuned" with the options that make a read after a lock see
# the last write, "plain" with GlusterFS's defaults); each client mounts both
# with the GlusterFS FUSE client. Two bindfs mounts of a folder beside the
# bricks stand for a network file system that keeps locks on one machine.
#
#   gluster_fixture.sh up STATE_DIR OWNER_PID  builds it all; prints NAME=VALUE lines
#   gluster_fixture.sh down STATE_DIR          ends it all (any part that is there)
#   gluster_fixture.sh link STATE_DIR a|b up|down
#                                              takes a client's link down or up
#   gluster_fixture.sh sweep                   ends what runs whose owner died left
#
# Every run is named after its owner's process id: namespaces kvg<pid>-net,
# -srv, -a and -b, addresses 10.213.<n>.0/24 inside them. The host's own network
# is never touched. glusterd runs in a mount namespace of its own, with its
# working, log and run folders in STATE_DIR bound over the usual ones, so that
# the host's GlusterFS state is never touched either. A guard process ends the
# run when its owner ends, however it ends.
set -euo pipefail

readonly PING_TIMEOUT=2
# What makes a read after a lock see another client's last write (see README).
readonly TUNED_CLIENT_OPTIONS=(--attribute-timeout=0 --entry-timeout=0 --negative-timeout=0)
readonly TUNED_VOLUME_OPTIONS=(performance.stat-prefetch off)

die() {
  echo "gluster_fixture: $*" >&2
  exit 1
}

# What this host lacks for the run: the tests are skipped, with the reason.
missing() {
  echo "missing: $*"
  exit 77
}

# The parts of one run, from its state folder.
load_run() {
  local state="$1"
  [ -f "$state/run" ] || die "no run in $state"
  # shellcheck disable=SC1091
  . "$state/run"
}

ns_exec() {
  local ns="$1"
  shift
  ip netns exec "$ns" "$@"
}

# glusterd's own commands run in its namespaces (network and mount).
gluster_cli() {
  nsenter -t "$(cat "$STATE/glusterd.pid")" -n -m \
    gluster --mode=script --glusterd-sock="$STATE/glusterd/run/glusterd.socket" "$@" \
    >>"$STATE/cli.out" 2>&1
}

wait_for() {
  local what="$1" tries="$2"
  shift 2
  local i
  for ((i = 0; i < tries; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  die "timed out waiting for $what"
}

make_network() {
  ip netns add "$NS_NET"
  ns_exec "$NS_NET" ip link set lo up
  ns_exec "$NS_NET" ip link add br0 type bridge
  ns_exec "$NS_NET" ip link set br0 up
  local host address
  for host in srv a b; do
    local ns="kvg$RUN_ID-$host"
    case "$host" in
      srv) address="$NET.1" ;;
      a) address="$NET.2" ;;
      b) address="$NET.3" ;;
    esac
    ip netns add "$ns"
    ns_exec "$ns" ip link set lo up
    ns_exec "$ns" ip link add eth0 type veth peer name "p-$host" netns "$NS_NET"
    ns_exec "$NS_NET" ip link set "p-$host" master br0 up
    ns_exec "$ns" ip addr add "$address/24" dev eth0
    ns_exec "$ns" ip link set eth0 up
  done
}

# A client reaches glusterd's port through the bridge.
reaches_server() {
  ns_exec "$1" bash -c "exec 3<>/dev/tcp/$NET.1/24007"
}

start_glusterd() {
  mkdir -p "$STATE/glusterd/lib" "$STATE/glusterd/log" "$STATE/glusterd/run" \
           "$STATE/brick-tuned" "$STATE/brick-plain"
  # The option groups that `volume set ... group` reads; no hook scripts.
  cp -r /var/lib/glusterd/groups "$STATE/glusterd/lib/" 2>/dev/null || true
  cat >"$STATE/glusterd/glusterd.vol" <<EOF
volume management
    type mgmt/glusterd
    option working-directory $STATE/glusterd/lib
    option transport-type socket
    option transport.socket.bind-address $NET.1
    option transport.socket.listen-port 24007
    option glusterd-sockfile $STATE/glusterd/run/glusterd.socket
    option ping-timeout 0
    option event-threads 1
end-volume
EOF
  # The mount namespace keeps glusterd's and the bricks' fixed paths (pid
  # files, sockets, brick logs) inside the state folder.
  nsenter --net="/run/netns/$NS_SRV" unshare -m --propagation private bash -c '
    state="$1"
    mkdir -p /var/lib/glusterd /var/log/glusterfs /run/gluster
    mount --bind "$state/glusterd/lib" /var/lib/glusterd
    mount --bind "$state/glusterd/log" /var/log/glusterfs
    mount --bind "$state/glusterd/run" /run/gluster
    exec glusterd -f "$state/glusterd/glusterd.vol" -p "$state/glusterd.pid" \
      -l "$state/glusterd/log/glusterd.log" --log-level=WARNING
  ' glusterd "$STATE" </dev/null >"$STATE/glusterd.out" 2>&1
  wait_for "glusterd" 100 test -s "$STATE/glusterd.pid"
  wait_for "glusterd" 100 gluster_cli volume list
  wait_for "the network" 50 reaches_server "$NS_A"
  wait_for "the network" 50 reaches_server "$NS_B"
}

make_volume() {
  local name="$1"
  shift
  gluster_cli volume create "$name" "$NET.1:$STATE/brick-$name" force
  # How soon a machine that has gone silent loses its locks: the clients'
  # ping timeout, and the bricks' keepalive and TCP timeout on the other side.
  gluster_cli volume set "$name" network.ping-timeout "$PING_TIMEOUT"
  gluster_cli volume set "$name" server.tcp-user-timeout "$PING_TIMEOUT"
  gluster_cli volume set "$name" server.keepalive-time 1
  gluster_cli volume set "$name" server.keepalive-interval 1
  gluster_cli volume set "$name" server.keepalive-count "$PING_TIMEOUT"
  while [ "$#" -gt 0 ]; do
    gluster_cli volume set "$name" "$1" "$2"
    shift 2
  done
  gluster_cli volume start "$name"
}

# A client mounts a volume; its FUSE mount is in the host's mount namespace,
# its network traffic in the client's network namespace.
mount_volume() {
  local host="$1" volume="$2"
  shift 2
  local ns="kvg$RUN_ID-$host" point="$STATE/mnt-$host-$volume"
  mkdir -p "$point"
  nsenter --net="/run/netns/$ns" glusterfs --volfile-server="$NET.1" --volfile-id="$volume" \
    --log-file="$STATE/client-$host-$volume.log" --log-level=WARNING \
    --pid-file="$STATE/client-$host-$volume.pid" "$@" "$point" \
    </dev/null >>"$STATE/clients.out" 2>&1
  wait_for "the mount $point" 100 mountpoint -q "$point"
  wait_for "the mount $point" 100 stat "$point/."
}

mount_bindfs() {
  mkdir -p "$STATE/brick-tuned/LOCAL" "$STATE/mnt-bindfs-a" "$STATE/mnt-bindfs-b"
  local host
  for host in a b; do
    bindfs "$STATE/brick-tuned/LOCAL" "$STATE/mnt-bindfs-$host" </dev/null >>"$STATE/bindfs.out" 2>&1
  done
}

# The last lines of every log of a run that failed to come up.
show_logs() {
  local log
  for log in "$STATE"/*.out "$STATE"/*.log "$STATE"/glusterd/log/*.log "$STATE"/glusterd/log/bricks/*.log; do
    [ -s "$log" ] || continue
    echo "--- ${log#"$STATE"/}" >&2
    tail -n 15 "$log" >&2
  done
}

# The run's mounts, as the kernel lists them (a mount whose client has gone
# cannot even be looked at).
run_mounts() {
  awk -v state="$STATE/" 'index($2, state) == 1 { print $2 }' /proc/mounts
}

# Ends the run's guard (unless it is the caller), clients, glusterd and its
# bricks, the mounts and namespaces, in that order; whatever is there.
tear_down() {
  local point pidfile ns
  if [ -f "$STATE/guard.pid" ] && [ "$(cat "$STATE/guard.pid")" != "$$" ]; then
    kill "$(cat "$STATE/guard.pid")" 2>/dev/null || true
  fi
  for point in $(run_mounts); do umount -l "$point" 2>/dev/null || true; done
  for pidfile in "$STATE"/client-*.pid "$STATE/glusterd.pid"; do
    [ -f "$pidfile" ] || continue
    kill -9 "$(cat "$pidfile")" 2>/dev/null || true
  done
  for ns in "$NS_A" "$NS_B" "$NS_SRV" "$NS_NET"; do
    [ -e "/run/netns/$ns" ] || continue
    # The bricks and every other process of the run's namespaces.
    local pids
    pids="$(ip netns pids "$ns" 2>/dev/null || true)"
    # shellcheck disable=SC2086
    [ -z "$pids" ] || kill -9 $pids 2>/dev/null || true
    ip netns del "$ns" 2>/dev/null || true
  done
  for point in $(run_mounts); do umount -l "$point" 2>/dev/null || true; done
  [ -z "$(run_mounts)" ] && rm -rf "$STATE"
}

# A process that has ended, or is a zombie waiting for its parent.
alive() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  stat="${stat##*) }"
  [ "${stat%% *}" != Z ]
}

guard() {
  local owner="$1"
  while alive "$owner"; do sleep 1; done
  tear_down
}

cmd_up() {
  STATE="$1"
  local owner="$2"
  RUN_ID="$owner"
  NS_NET="kvg$RUN_ID-net"
  NS_SRV="kvg$RUN_ID-srv"
  NS_A="kvg$RUN_ID-a"
  NS_B="kvg$RUN_ID-b"
  NET="10.213.$((RUN_ID % 250 + 1))"
  # Without root nothing else can be told: namespaces and mounts are refused,
  # /dev/fuse is root's, and glusterd lies outside an ordinary user's PATH.
  [ "$(id -u)" -eq 0 ] ||
    missing "root (namespaces, FUSE and bindfs mounts need it: run the tests as root or with sudo)"
  local tool
  for tool in ip nsenter unshare glusterd gluster glusterfs bindfs mountpoint; do
    command -v "$tool" >/dev/null || missing "the program $tool (see tools/run_tests.sh)"
  done
  [ -c /dev/fuse ] || missing "FUSE (no device /dev/fuse)"
  [ -r /dev/fuse ] && [ -w /dev/fuse ] || missing "permission to open /dev/fuse"
  grep -qw fuse /proc/filesystems || missing "FUSE in the kernel"
  unshare --net --mount true 2>/dev/null || missing "network and mount namespaces"
  mkdir -p "$STATE"
  cat >"$STATE/run" <<EOF
RUN_ID=$RUN_ID
NS_NET=$NS_NET
NS_SRV=$NS_SRV
NS_A=$NS_A
NS_B=$NS_B
NET=$NET
EOF
  # Whatever fails from here on takes the run down with it.
  trap 'show_logs; tear_down' EXIT
  setsid bash "$0" guard "$STATE" "$owner" </dev/null >/dev/null 2>&1 &
  echo "$!" >"$STATE/guard.pid"
  make_network
  start_glusterd
  make_volume tuned "${TUNED_VOLUME_OPTIONS[@]}"
  make_volume plain
  mount_volume a tuned "${TUNED_CLIENT_OPTIONS[@]}"
  mount_volume b tuned "${TUNED_CLIENT_OPTIONS[@]}"
  mount_volume a plain
  mount_volume b plain
  mount_bindfs
  trap - EXIT
  cat <<EOF
A=$STATE/mnt-a-tuned
B=$STATE/mnt-b-tuned
PLAIN_A=$STATE/mnt-a-plain
PLAIN_B=$STATE/mnt-b-plain
LOCAL_A=$STATE/mnt-bindfs-a
LOCAL_B=$STATE/mnt-bindfs-b
PING_TIMEOUT=$PING_TIMEOUT
EOF
}

cmd_link() {
  STATE="$1"
  load_run "$STATE"
  local host="$2" state="$3"
  ns_exec "$NS_NET" ip link set "p-$host" "$state"
}

# Runs of owners that have ended: their namespaces, mounts and state folders,
# all named after the owner (kvg<pid>-..., kvg-<pid>-...).
cmd_sweep() {
  local owner state
  local owners
  owners="$( (ip netns list 2>/dev/null | awk '{print $1}' | sed -n 's/^kvg\([0-9]*\)-net$/\1/p'
              grep -o '/kvg-[0-9]*-' /proc/mounts | tr -dc '0-9\n'
              ls -d "${TMPDIR:-/tmp}"/kvg-*-* 2>/dev/null | sed -n 's|.*/kvg-\([0-9]*\)-.*|\1|p'
             ) | sort -u)"
  for owner in $owners; do
    alive "$owner" && continue
    for state in $(awk '{print $2}' /proc/mounts | sed -n "s|\(.*/kvg-$owner-[^/]*\)/.*|\1|p" | sort -u) \
                 $(ls -d "${TMPDIR:-/tmp}/kvg-$owner-"* 2>/dev/null) /nonexistent; do
      (
        STATE="$state"
        NS_NET="kvg$owner-net" NS_SRV="kvg$owner-srv" NS_A="kvg$owner-a" NS_B="kvg$owner-b"
        tear_down
      )
    done
  done
}

case "${1:-}" in
  up) cmd_up "$2" "$3" ;;
  down)
    STATE="$2"
    load_run "$STATE"
    tear_down
    ;;
  guard)
    STATE="$2"
    load_run "$STATE"
    guard "$3"
    ;;
  link) cmd_link "$2" "$3" "$4" ;;
  sweep) cmd_sweep ;;
  *) die "usage: gluster_fixture.sh up STATE_DIR OWNER_PID | down STATE_DIR | link STATE_DIR a|b up|down | sweep" ;;
esac
