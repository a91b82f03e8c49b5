#!/usr/bin/env bash
# The whole program behind the lab's router: talvesso-server (offscreen) in the home
# namespace, set to log in and share by itself on port 4321; the stand-in backend and network
# test server on the outside network, where peerget plays the peer. One case per run:
#   no-upnp   the router runs no miniupnpd: the start is refused, saying no router answered
#   upnp      the program forwards the port through UPnP, the check passes, a peer outside
#             downloads a file through the router byte for byte; the forwarding goes when
#             the program ends
#   natpmp    the same through NAT-PMP only
#   conflict  the router already forwards the port to another computer: refused, saying so,
#             and the other computer keeps its forwarding
# Usage: sharing_lab_test.sh BIN_DIR CASE
set -uo pipefail
here=$(dirname "$0")
bin=$1
case_name=$2
source "$here/lab.sh"
lab_require_root
set -e
lab_up
port=4321
forwards_to() { lab_router_forwards | grep -q "dport $port dnat ip to $1:$port"; }

# The outside: backend and network test server.
backend="http://$LAB_OUT_IP:8080/"
lab_spawn out "$LAB_DIR/backend.out" "$bin/devbackend" --bind "$LAB_OUT_IP" --port 8080 \
  --member demo:demo1234:1001:25000 --member peer:peerpw:2002:500 --store "$LAB_DIR"
lab_spawn out "$LAB_DIR/nettestd.out" "$bin/nettestd" --bind "$LAB_OUT_IP" --port 3673
backend_log() { lab_out curl -s --max-time 2 "${backend}_log" || true; }
wait_for 10 lab_out curl -s --max-time 1 -o /dev/null "${backend}_state" || fail "backend up"

# The program folder as a member leaves it, and an empty registry (the router may be asked).
program="$LAB_DIR/program"
mkdir -p "$program" "$LAB_DIR/share/sub" "$LAB_DIR/config" "$LAB_DIR/runtime"
chmod 700 "$LAB_DIR/runtime"
head -c 3000123 /dev/urandom >"$LAB_DIR/share/sub/movie.bin"
echo "$backend" >"$program/svr_addr.cfg"
echo "$LAB_OUT_IP:3673" >"$program/chk_addr.cfg"
"$bin/talvesso-demo-seed" --folder "$program/" --name "lab" --port $port --id demo \
  --password demo1234 --auto --share "lab=$LAB_DIR/share"

case "$case_name" in
  no-upnp) ;;
  upnp) lab_router_upnp yes no ;;
  natpmp) lab_router_upnp no yes ;;
  conflict)
    lab_router_upnp yes yes
    lab_home upnpc -a 192.168.77.3 $port $port TCP >/dev/null
    forwards_to 192.168.77.3 || fail "upnpc forwards the port to the other computer"
    ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac

messages="$LAB_DIR/messages.log"
touch "$messages"
lab_spawn home "$LAB_DIR/program.out" env QT_QPA_PLATFORM=offscreen \
  TALVESSO_PROGRAM_FOLDER="$program/" XDG_CONFIG_HOME="$LAB_DIR/config" \
  XDG_RUNTIME_DIR="$LAB_DIR/runtime" TALVESSO_MESSAGE_LOG="$messages" "$bin/talvesso-server"
app=${LAB_PIDS[-1]}

unreachable="방화벽 또는 공유기로인해 접근이 불가능합니다. 확인해주세요"
refused_with() {  # refused_with REASON: the refusal and its second line were shown
  if wait_for 40 grep -qF "$unreachable\\n$1" "$messages"; then return 0; fi
  fail "refused with the reason '$1'"; sed 's/^/    message: /' "$messages"
}
# The status-1 report (the log is pretty-printed JSON).
shares() { backend_log | tr -d ' \n' | grep -q '"status":"1"'; }

case "$case_name" in
  no-upnp)
    refused_with "공유기가 응답하지 않았습니다"
    ! shares || fail "sharing did not start"
    ;;
  conflict)
    refused_with "공유기에서 이 포트는 이미 다른 컴퓨터에 열려 있습니다"
    forwards_to 192.168.77.3 || fail "the other computer keeps its forwarding"
    forwards_to "$LAB_HOME_IP" && fail "nothing is forwarded to home"
    ! shares || fail "sharing did not start"
    ;;
  upnp | natpmp)
    if wait_for 60 shares; then
      forwards_to "$LAB_HOME_IP" || fail "the router forwards the port to home"
      lab_out "$bin/peerget" --host "$LAB_ROUTER_WAN_IP" --port $port --id peer \
        --path "$LAB_DIR/share/sub/movie.bin" --out "$LAB_DIR/got.bin" >"$LAB_DIR/peer.out" || true
      cmp -s "$LAB_DIR/share/sub/movie.bin" "$LAB_DIR/got.bin" ||
        { fail "the peer outside downloads the file byte for byte"; cat "$LAB_DIR/peer.out"; }
      # The program ends (SIGTERM, as at logout): the forwarding is removed on the way out.
      kill -TERM $app
      if wait_for 15 bash -c "! kill -0 $app 2>/dev/null"; then
        status=0
        wait $app || status=$?
        [ $status -eq 0 ] || fail "the program ends cleanly on SIGTERM (exit status $status)"
      else
        fail "the program ends on SIGTERM"
      fi
      forwards_to "$LAB_HOME_IP" && fail "the forwarding is removed when the program ends"
    else
      fail "sharing starts behind the router"; sed 's/^/    message: /' "$messages"
    fi
    ;;
esac

if [ $failures -ne 0 ]; then
  echo "program output:"; tail -20 "$LAB_DIR/program.out"
  echo "backend log:"; backend_log | tr -d " \n" | head -c 3000; echo
  echo "router log:"; tail -20 "$LAB_DIR/miniupnpd.log" 2>/dev/null
  exit 1
fi
echo "passed: $case_name"
