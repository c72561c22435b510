# Steps of scripts/windows-gui-check (sourced by it): the Windows program's OPC UA server under
# Wine, read by the tests' node-opcua client (tests/opcua/opcua-client.js) run on the host, since
# Wine's sockets are the host's.
#   free_port            a TCP port on loopback that nothing listens on now
#   check_opcua_gross    <who> <feed port> <OPC UA port> <the program's log>: the scale found by
#                        its type, its Gross Good and the weight /api/latest gives at that moment
# They use what windows-gui-check has set up: $top, $check, $log, say, fail, and node-opcua
# installed by scripts/install-node-opcua.

free_port() {
  python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}

# Gross compared with the feed's weight read just before and just after it: the simulated scale's
# automatic profile moves the load every few seconds, so a read that straddles a move is read
# again, until a deadline.
check_opcua_gross() { # <who> <feed port> <OPC UA port> <the program's log>
  local who=$1 feed=$2 port=$3 program_log=$4
  local url=opc.tcp://127.0.0.1:$port out=$check/opcua-$port
  local deadline=$((SECONDS + 90)) tries=0 verdict=""
  while [ $SECONDS -lt $deadline ]; do
    tries=$((tries + 1))
    # The tool says so at once when its server did not start: no need to wait for it then.
    if grep -aE 'OPC-UA-Server nicht gestartet|OPC UA server not started' "$program_log" \
      >"$out.problem" 2>/dev/null; then
      fail "$who: $(tr -d '\r' <"$out.problem" | head -1)"
    fi
    curl -s -m 2 "http://127.0.0.1:$feed/api/latest" >"$out.before.json" 2>/dev/null
    timeout 60 node "$top/tests/opcua/opcua-client.js" "$url" read --request-timeout 10 \
      >"$out.json" 2>"$out.err"
    local code=$?
    curl -s -m 2 "http://127.0.0.1:$feed/api/latest" >"$out.after.json" 2>/dev/null
    if [ "$code" -ne 0 ]; then
      verdict="the client exited $code: $(tail -1 "$out.err")"
    elif verdict=$(python3 - "$out.before.json" "$out.json" "$out.after.json" 2>>"$log" <<'PY'
import json, sys
def weight(name):
    try:
        return json.load(open(name, encoding="utf-8"))["weight"]
    except (OSError, ValueError, KeyError) as error:
        return f"none ({error})"
before, after = weight(sys.argv[1]), weight(sys.argv[3])
gross = json.load(open(sys.argv[2], encoding="utf-8"))["values"]["CurrentWeight.Gross"]
print(f"Gross {gross['value']} ({gross['status']}), /api/latest {before} before and {after} after")
same = isinstance(before, (int, float)) and before == after and gross["value"] == before
sys.exit(0 if same and gross["status"] == "Good" else 1)
PY
    ); then
      say "OPC UA PASS: $who on $url: $verdict (read $tries times)"
      return 0
    fi
    echo "OPC UA read $tries of $who: $verdict" >>"$log"
    sleep 1
  done
  say "OPC UA FAIL: $who on $url: $verdict"
  fail "$who: OPC UA on $url gave no Good Gross equal to /api/latest in 90 s ($verdict)"
}
