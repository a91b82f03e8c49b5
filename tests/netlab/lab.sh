# The network lab, sourced by the lab tests and the uplink benchmark: three network namespaces
# joined by veth pairs,
#
#   home (the agent)  192.168.77.2 --- 192.168.77.1  router  11.77.0.1 --- 11.77.0.2  outside
#
# The router masquerades home traffic with nftables and runs the real miniupnpd; the outside
# network holds the stand-ins. The router's outside address must not lie in a reserved range
# (miniupnpd refuses such an external address); it exists only inside these namespaces, and
# nothing outside them routes to it. lab_up sets a trap that removes namespaces, links and
# daemons when the script ends, also on failure.
#
# Usage: source lab.sh; lab_require_root; lab_up; lab_router_upnp yes|no yes|no; ...
#        lab_home CMD...   lab_router CMD...   lab_out CMD...

LAB_HOME_IP=192.168.77.2
LAB_ROUTER_LAN_IP=192.168.77.1
LAB_ROUTER_WAN_IP=11.77.0.1
LAB_OUT_IP=11.77.0.2

# For the lab tests: a failure is counted and the test goes on to the next check.
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
wait_for() {  # wait_for SECONDS COMMAND...: true once the command succeeds
  local until=$((SECONDS + $1)); shift
  while [ $SECONDS -lt $until ]; do "$@" && return 0; sleep 0.2; done
  return 1
}

# Tests needing root count as skipped without it (CTest SKIP_RETURN_CODE 77).
lab_require_root() {
  if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null || ! ip netns list >/dev/null 2>&1; then
    echo "skipped: needs root"
    exit 77
  fi
  for tool in nft miniupnpd upnpc; do
    command -v "$tool" >/dev/null || { echo "lab: $tool missing (scripts/install-deps)"; exit 1; }
  done
}

lab_home() { ip netns exec "$LAB-home" "$@"; }
lab_router() { ip netns exec "$LAB-router" "$@"; }
lab_out() { ip netns exec "$LAB-out" "$@"; }

LAB_PIDS=()

# lab_spawn NS LOGFILE COMMAND...: runs the command in the background inside namespace NS
# (home, router or out), output to LOGFILE, and remembers it for lab_down. No shell sits in
# between (ip netns exec execs the command), so the pid is the command's own.
lab_spawn() {
  local ns=$1 log=$2
  shift 2
  ip netns exec "$LAB-$ns" "$@" >"$log" 2>&1 &
  LAB_PIDS+=($!)
}

lab_down() {
  set +e  # runs as the EXIT trap: every step, whatever failed before
  local pid i
  for pid in "${LAB_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  # A few seconds to end cleanly, then no more waiting.
  for i in $(seq 1 50); do
    kill -0 "${LAB_PIDS[@]}" 2>/dev/null || break
    sleep 0.1
  done
  for pid in "${LAB_PIDS[@]}"; do kill -9 "$pid" 2>/dev/null; done
  LAB_PIDS=()
  # Anything still running inside the namespaces goes with them.
  for ns in home router out; do
    ip netns pids "$LAB-$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null
    ip netns del "$LAB-$ns" 2>/dev/null
  done
  [ -n "${LAB_DIR:-}" ] && rm -rf "$LAB_DIR"
  return 0
}

lab_up() {
  # Unique names, so lab tests may run side by side (interface names stay within 15 bytes).
  LAB="tvl$(( $$ % 100000 ))"
  LAB_DIR=$(mktemp -d /tmp/netlab.XXXXXX)
  trap lab_down EXIT
  trap 'exit 1' INT TERM
  for ns in home router out; do
    ip netns add "$LAB-$ns"
    ip netns exec "$LAB-$ns" ip link set lo up
  done
  ip link add "${LAB}h" netns "$LAB-home" type veth peer name "${LAB}l" netns "$LAB-router"
  ip link add "${LAB}w" netns "$LAB-router" type veth peer name "${LAB}o" netns "$LAB-out"
  LAB_LAN_IF="${LAB}l"
  LAB_WAN_IF="${LAB}w"
  lab_home ip addr add "$LAB_HOME_IP/24" dev "${LAB}h"
  lab_home ip link set "${LAB}h" up
  lab_home ip route add default via "$LAB_ROUTER_LAN_IP"
  lab_router ip addr add "$LAB_ROUTER_LAN_IP/24" dev "$LAB_LAN_IF"
  lab_router ip addr add "$LAB_ROUTER_WAN_IP/24" dev "$LAB_WAN_IF"
  lab_router ip link set "$LAB_LAN_IF" up
  lab_router ip link set "$LAB_WAN_IF" up
  lab_router sysctl -qw net.ipv4.ip_forward=1
  lab_out ip addr add "$LAB_OUT_IP/24" dev "${LAB}o"
  lab_out ip link set "${LAB}o" up

  # Masquerading home traffic; from outside only what miniupnpd opens gets in. The chains
  # are the ones miniupnpd-nftables fills.
  lab_router nft -f - <<NFT
table inet filter {
  chain miniupnpd { }
  chain prerouting_miniupnpd { }
  chain postrouting_miniupnpd { }
  chain forward {
    type filter hook forward priority 0; policy drop;
    ct state established,related accept
    iifname "$LAB_LAN_IF" oifname "$LAB_WAN_IF" accept
    jump miniupnpd
  }
  chain prerouting {
    type nat hook prerouting priority -100; policy accept;
    jump prerouting_miniupnpd
  }
  chain postrouting {
    type nat hook postrouting priority 100; policy accept;
    jump postrouting_miniupnpd
    oifname "$LAB_WAN_IF" masquerade
  }
}
NFT
}

# Starts miniupnpd on the router: lab_router_upnp <upnp yes|no> <natpmp yes|no>.
lab_router_upnp() {
  local conf="$LAB_DIR/miniupnpd.conf"
  cat >"$conf" <<CONF
ext_ifname=$LAB_WAN_IF
listening_ip=$LAB_LAN_IF
port=5000
enable_upnp=$1
enable_natpmp=$2
secure_mode=no
system_uptime=yes
notify_interval=30
clean_ruleset_interval=600
lease_file=$LAB_DIR/leases
uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b
upnp_table_name=filter
upnp_nat_table_name=filter
upnp_forward_chain=miniupnpd
upnp_nat_chain=prerouting_miniupnpd
upnp_nat_postrouting_chain=postrouting_miniupnpd
allow 1024-65535 192.168.77.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
CONF
  lab_spawn router "$LAB_DIR/miniupnpd.log" miniupnpd -f "$conf" -P "$LAB_DIR/miniupnpd.pid" -d
  # Ready once it listens for SSDP, or on the NAT-PMP port.
  local i
  for i in $(seq 1 50); do
    if lab_router ss -uln | grep -qE ':(1900|5351)\b'; then return 0; fi
    sleep 0.1
  done
  echo "lab: miniupnpd did not start"; cat "$LAB_DIR/miniupnpd.log"
  return 1
}

# The router's forwardings as miniupnpd put them into nftables (one rule a line).
lab_router_forwards() {
  lab_router nft list chain inet filter prerouting_miniupnpd | grep dnat || true
}
