#!/usr/bin/env bash
# What the agent's `status` tells behind the lab's router: the member is set up with the command
# line in the home namespace (login, name, port 4321), the agent shares by itself, and
# `status --json` (and the plain `status`) tell the network check's answer with its time and the
# router's forwarding. One case per run:
#   no-upnp   no miniupnpd: the router failed (no router answered), the port unreachable
#   upnp      forwarded through UPnP on outside port 4321, the port reachable
#   natpmp    the same through NAT-PMP only
# Usage: agent_status_lab_test.sh BIN_DIR CASE
set -uo pipefail
here=$(dirname "$0")
bin=$1
case_name=$2
source "$here/lab.sh"
lab_require_root
set -e
lab_up
port=4321

backend="http://$LAB_OUT_IP:8080/"
lab_spawn out "$LAB_DIR/backend.out" "$bin/devbackend" --bind "$LAB_OUT_IP" --port 8080 \
  --member demo:demo1234:1001:25000 --store "$LAB_DIR"
lab_spawn out "$LAB_DIR/nettestd.out" "$bin/nettestd" --bind "$LAB_OUT_IP" --port 3673
wait_for 10 lab_out curl -s --max-time 1 -o /dev/null "${backend}_state" || fail "backend up"

case "$case_name" in
  no-upnp) ;;
  upnp) lab_router_upnp yes no ;;
  natpmp) lab_router_upnp no yes ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac

program="$LAB_DIR/program"
mkdir -p "$program" "$LAB_DIR/share" "$LAB_DIR/config" "$LAB_DIR/runtime"
chmod 700 "$LAB_DIR/runtime"
echo "$backend" >"$program/svr_addr.cfg"
echo "$LAB_OUT_IP:3673" >"$program/chk_addr.cfg"
verb() {
  lab_home env XDG_CONFIG_HOME="$LAB_DIR/config" XDG_RUNTIME_DIR="$LAB_DIR/runtime" \
    "$bin/talvesso-agent" --folder "$program" "$@"
}
echo demo1234 | verb login demo --password-stdin >/dev/null || fail "login"
verb config name lab >/dev/null || fail "config name"
verb config port $port >/dev/null || fail "config port"
verb folders add lab "$LAB_DIR/share" >/dev/null || fail "folders add"
# A start refused at the agent's own start ends the agent (to be started again later): here
# the refused start comes from the command line, and the agent stays to be asked.
[ "$case_name" = no-upnp ] && { verb config auto-share 0 >/dev/null || fail "config auto-share"; }

lab_spawn home "$LAB_DIR/agent.out" env XDG_CONFIG_HOME="$LAB_DIR/config" \
  XDG_RUNTIME_DIR="$LAB_DIR/runtime" "$bin/talvesso-agent" --folder "$program"

status_json="$LAB_DIR/status.json"
logged_in() { verb status --json >"$status_json" 2>/dev/null; grep -q '"member": "demo"' "$status_json"; }
if [ "$case_name" = no-upnp ]; then
  wait_for 30 logged_in || fail "the agent logged in"
  verb share start >"$LAB_DIR/start.out" 2>&1 && fail "the start is refused"
  grep -q "공유기가 응답하지 않았습니다" "$LAB_DIR/start.out" ||
    { fail "the refusal names the router"; cat "$LAB_DIR/start.out"; }
fi
checked() {
  verb status --json >"$status_json" 2>/dev/null || true
  python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); sys.exit(s["reachable"]["state"]=="not_checked" or s["starting"])' \
    "$status_json" 2>/dev/null
}
# expect PYTHON-CONDITION WHAT: the condition holds on the status (s) just read.
expect() {
  python3 -c "import json,sys; s=json.load(open(sys.argv[1])); sys.exit(0 if ($1) else 1)" "$status_json" ||
    { fail "$2"; cat "$status_json"; }
}

if wait_for 60 checked; then
  expect 's["reachable"]["port"] == '$port' and s["reachable"]["checked_at"].endswith("Z")' \
    "the check's port and time"
  case "$case_name" in
    no-upnp)
      expect 's["reachable"]["state"] == "unreachable" and s["reachability"] == "unreachable"' \
        "the port unreachable"
      expect 's["reachable"]["problem"] == "방화벽 또는 공유기로인해 접근이 불가능합니다. 확인해주세요"' \
        "the refusal's words"
      expect 's["router"]["state"] == "failed" and s["forwarding"] == "failed"' "the router failed"
      expect 's["router"]["problem"].startswith("공유기가 응답하지 않았습니다")' "no router answered"
      expect 'not s["sharing"]' "not sharing"
      verb status >"$LAB_DIR/status.txt" 2>&1 || true  # exit status 1: not sharing
      grep -q "^router forwarding: failed: 공유기가 응답하지 않았습니다" "$LAB_DIR/status.txt" ||
        fail "the plain status says why the router failed"
      ;;
    upnp | natpmp)
      method=$([ "$case_name" = upnp ] && echo UPnP || echo NAT-PMP)
      expect 's["reachable"]["state"] == "reachable" and s["reachability"] == "ok"' "the port reachable"
      expect 's["router"] == {"state": "mapped", "method": "'$method'", "external_port": '$port'}' \
        "forwarded through $method"
      expect 's["sharing"]' "sharing"
      verb status >"$LAB_DIR/status.txt" 2>&1 || fail "status: sharing"
      grep -q "^router forwarding: $method, outside port $port$" "$LAB_DIR/status.txt" ||
        fail "the plain status names the method and the outside port"
      # Stopped: the forwarding goes, and the status says so; the check's answer stays.
      verb share stop >/dev/null || fail "share stop"
      verb status --json >"$status_json" 2>/dev/null || true
      expect 's["router"] == {"state": "none"} and s["reachable"]["state"] == "reachable"' \
        "no forwarding after the stop, the check's answer kept"
      ;;
  esac
else
  fail "the agent's start ran its network check"; cat "$status_json" 2>/dev/null
fi

if [ $failures -ne 0 ]; then
  echo "agent output:"; tail -30 "$LAB_DIR/agent.out"
  echo "router log:"; tail -20 "$LAB_DIR/miniupnpd.log" 2>/dev/null
  exit 1
fi
echo "passed: $case_name"
