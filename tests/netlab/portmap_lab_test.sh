#!/usr/bin/env bash
# The port mapper against the real miniupnpd in the network lab, through portmap-probe run in
# the home namespace. One case per run (each builds and removes its own lab):
#   no-router  nothing answers UPnP or NAT-PMP: NoRouter within the time limit
#   upnp       mapped through UPnP; outside reaches home through the router; closing removes it
#   natpmp     the same through NAT-PMP only
#   conflict   the port already forwarded to another computer: reported, left as it was (UPnP
#              and NAT-PMP)
#   renew      a short lease outlives itself because the mapper renews it
# Usage: portmap_lab_test.sh BIN_DIR CASE
set -uo pipefail
here=$(dirname "$0")
bin=$1
case_name=$2
source "$here/lab.sh"
lab_require_root
set -e
lab_up
port=4321

expect_line() {  # expect_line FILE REGEX WHAT
  grep -qE "$2" "$1" || { fail "$3 (wanted /$2/ in:)"; sed 's/^/    /' "$1"; }
}
forwards_to() {  # forwards_to ADDRESS: the router forwards the port to ADDRESS
  lab_router_forwards | grep -q "dport $port dnat ip to $1:$port"
}
# The probe holds the forwarding and answers connections with a token while the test looks
# from outside; it removes the forwarding when it ends.
probe_and_reach() {  # probe_and_reach [probe options]
  local out="$LAB_DIR/probe.out"
  # Directly, not through lab_home: $! must be the probe itself (ip netns exec execs it).
  ip netns exec "$LAB-home" "$bin/portmap-probe" --port $port --hold-ms 4000 --serve "token-$$" "$@" >"$out" &
  local probe=$!
  local i
  for i in $(seq 1 60); do grep -q '^open_ms' "$out" 2>/dev/null && break; sleep 0.1; done
  expect_line "$out" '^result: Mapped' "the probe maps the port"
  forwards_to "$LAB_HOME_IP" || fail "the router forwards the port to home"
  local answer
  answer=$(lab_out timeout 5 bash -c "exec 3<>/dev/tcp/$LAB_ROUTER_WAN_IP/$port && head -1 <&3" || true)
  [ "$answer" = "token-$$" ] || fail "outside reaches home through the router (got '$answer')"
  kill -TERM $probe 2>/dev/null || true
  wait $probe || true
  expect_line "$out" '^closed' "the probe closes"
  ! forwards_to "$LAB_HOME_IP" || fail "closing removes the forwarding"
}

case "$case_name" in
  no-router)
    lab_home "$bin/portmap-probe" --port $port >"$LAB_DIR/probe.out" || true
    expect_line "$LAB_DIR/probe.out" '^result: NoRouter' "no router answers"
    ms=$(sed -n 's/^open_ms: //p' "$LAB_DIR/probe.out")
    [ -n "$ms" ] && [ "$ms" -le 3500 ] || fail "no router costs at most about 3 s (took ${ms:-?} ms)"
    ;;
  upnp)
    lab_router_upnp yes no
    probe_and_reach
    expect_line "$LAB_DIR/probe.out" 'method=UPnP' "mapped through UPnP"
    ;;
  natpmp)
    lab_router_upnp no yes
    probe_and_reach
    expect_line "$LAB_DIR/probe.out" 'method=NAT-PMP' "mapped through NAT-PMP"
    ;;
  conflict)
    lab_router_upnp yes yes
    other=192.168.77.3
    lab_home upnpc -a $other $port $port TCP >/dev/null
    forwards_to $other || fail "upnpc forwards the port to the other computer"
    for only in upnp natpmp; do
      lab_home "$bin/portmap-probe" --port $port --only $only >"$LAB_DIR/probe.out" || true
      expect_line "$LAB_DIR/probe.out" '^result: Conflict' "$only: the other computer's port is reported"
      forwards_to $other || fail "$only: the other computer keeps its forwarding"
      lab_router_forwards | grep -q "to $LAB_HOME_IP:" && fail "$only: nothing is left forwarded to home"
    done
    ;;
  renew)
    lab_router_upnp yes no
    ip netns exec "$LAB-home" "$bin/portmap-probe" --port $port --lease 4 --hold-ms 9000 >"$LAB_DIR/probe.out" &
    probe=$!
    sleep 7  # past the first lease
    forwards_to "$LAB_HOME_IP" || fail "the forwarding outlives its first lease"
    wait $probe || true
    expect_line "$LAB_DIR/probe.out" '^renew: Mapped' "the lease is renewed"
    ;;
  *)
    echo "unknown case $case_name"; exit 2 ;;
esac

[ $failures -eq 0 ] || { echo "router log:"; tail -20 "$LAB_DIR/miniupnpd.log" 2>/dev/null; exit 1; }
echo "passed: $case_name"
