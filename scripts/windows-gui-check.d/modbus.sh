# Steps of scripts/windows-gui-check (sourced by it): the Windows program's Modbus TCP server
# under Wine, read by mbpoll on the host, since Wine's sockets are the host's.
#   check_modbus_map     <who> <feed port> <Modbus port> <the program's log>: registers 0-18 as
#                        input (04) and as holding registers (03): the weight of registers 4-5
#                        and 8 (and the float of 0-1) the one /api/latest gives at that moment,
#                        bits 0 (live) and 5 (port open) of register 9, unit 1 (kg) in 16
#   check_modbus_beyond  <who> <Modbus port>: register 19, one past the map, read as either
#                        kind answered with exception 02 (illegal data address)
# They use what windows-gui-check has set up: $check, $log, say, fail, and mbpoll (Debian's).

# One read of <count> registers from <first> (0-based) of <kind> (3 input, 4 holding), mbpoll's
# own output in <file>, its complaint in <file>.err. mbpoll counts its references from 1 (-r), so register 0 is its 1.
modbus_read() { # <port> <kind> <first> <count> <file> [more mbpoll options]
  local port=$1 kind=$2 first=$3 count=$4 file=$5
  shift 5
  timeout 30 mbpoll -m tcp -a 1 -p "$port" -t "$kind" -r $((first + 1)) -c "$count" -o 5 -1 "$@" \
    127.0.0.1 >"$file" 2>"$file.err"
}

# The map compared with the feed's weight read just before and just after it: the simulated
# scale's automatic profile moves the load every few seconds, so a read that straddles a move is
# read again, until a deadline.
check_modbus_map() { # <who> <feed port> <Modbus port> <the program's log>
  local who=$1 feed=$2 port=$3 program_log=$4
  local out=$check/modbus-$port deadline=$((SECONDS + 90)) tries=0 verdict=""
  while [ $SECONDS -lt $deadline ]; do
    tries=$((tries + 1))
    # The tool says so at once when its server did not start: no need to wait for it then.
    if grep -aE 'Modbus-TCP-Server nicht gestartet|Modbus TCP server not started' \
      "$program_log" >"$out.problem" 2>/dev/null; then
      fail "$who: $(tr -d '\r' <"$out.problem" | head -1)"
    fi
    curl -s -m 2 "http://127.0.0.1:$feed/api/latest" >"$out.before.json" 2>/dev/null
    modbus_read "$port" 3 0 19 "$out.input.txt"
    local input=$?
    modbus_read "$port" 4 0 19 "$out.holding.txt"
    local holding=$?
    curl -s -m 2 "http://127.0.0.1:$feed/api/latest" >"$out.after.json" 2>/dev/null
    if [ "$input" -ne 0 ] || [ "$holding" -ne 0 ]; then
      verdict="mbpoll exited $input (input registers), $holding (holding registers):"
      verdict+=" $(tail -1 "$out.input.txt.err") $(tail -1 "$out.holding.txt.err")"
    elif verdict=$(python3 - "$out.before.json" "$out.input.txt" "$out.holding.txt" \
      "$out.after.json" 2>>"$log" <<'PY'
import json, re, struct, sys
def weight(name):
    try:
        return json.load(open(name, encoding="utf-8"))["weight"]
    except (OSError, ValueError, KeyError) as error:
        return f"none ({error})"
def registers(name):
    # mbpoll prints "[reference]: <tab>value", a value over 32767 with its signed twin after it.
    found = {int(m[1]) - 1: int(m[2]) for m in
             re.finditer(r"^\[(\d+)\]:\s+(\d+)", open(name, encoding="utf-8").read(), re.M)}
    if sorted(found) != list(range(19)):
        print(f"{name}: registers {sorted(found)}, not 0-18")
        sys.exit(1)
    return [found[i] for i in range(19)]
def decoded(r):
    (digits,) = struct.unpack(">i", struct.pack(">HH", r[4], r[5]))
    (real,) = struct.unpack(">f", struct.pack(">HH", r[0], r[1]))
    return {"weight": round(digits / 10 ** r[8], r[8]), "float": real, "decimals": r[8],
            "status": r[9], "unit": r[16], "frames": r[14] << 16 | r[15]}
before, after = weight(sys.argv[1]), weight(sys.argv[4])
problems = []
kinds = {}
for kind, name in (("input", sys.argv[2]), ("holding", sys.argv[3])):
    values = kinds[kind] = decoded(registers(name))
    if not (isinstance(before, (int, float)) and before == after and values["weight"] == before):
        problems.append(f"{kind} weight {values['weight']}")
    if not abs(values["float"] - values["weight"]) <= 10 ** -values["decimals"] / 2:  # NaN too
        problems.append(f"{kind} float {values['float']} beside {values['weight']}")
    if values["status"] & 0b100001 != 0b100001:
        problems.append(f"{kind} status {values['status']:#010b} lacks live or port open")
    if values["unit"] != 1:
        problems.append(f"{kind} unit {values['unit']}, not 1 (kg)")
    if values["frames"] == 0:
        problems.append(f"{kind} frames 0")
i = kinds["input"]
print(f"weight {i['weight']} (registers 4-5 / 10^{i['decimals']}, float {i['float']}),"
      f" status {i['status']:#010b}, unit {i['unit']}, frames {i['frames']};"
      f" holding registers weight {kinds['holding']['weight']};"
      f" /api/latest {before} before and {after} after"
      + (": " + ", ".join(problems) if problems else ""))
sys.exit(1 if problems else 0)
PY
    ); then
      say "Modbus PASS: $who on 127.0.0.1:$port: $verdict (read $tries times)"
      return 0
    fi
    echo "Modbus read $tries of $who: $verdict" >>"$log"
    sleep 1
  done
  say "Modbus FAIL: $who on 127.0.0.1:$port: $verdict"
  fail "$who: Modbus TCP on 127.0.0.1:$port gave no map with the weight of /api/latest in 90 s ($verdict)"
}

# Register 19 is past the map's end: as input and as holding register the server answers with
# an exception, function code with its high bit and 02, as mbpoll's trace (-v) shows the reply.
check_modbus_beyond() { # <who> <Modbus port>
  local who=$1 port=$2 kind function out
  for kind in 3 4; do
    function=$((kind == 3 ? 84 : 83))
    out=$check/modbus-$port-beyond-$kind.txt
    if modbus_read "$port" "$kind" 19 1 "$out" -v; then
      say "Modbus FAIL: $who: register 19 (function 0$((kind == 3 ? 4 : 3))) read without an error"
      fail "$who: Modbus register 19, past the map, was read (see $out)"
    fi
    if ! grep -q "<01><$function><02>" "$out" "$out.err"; then
      say "Modbus FAIL: $who: register 19 (function 0$((kind == 3 ? 4 : 3))): $(tail -1 "$out.err")"
      fail "$who: Modbus register 19 was not refused with exception 02 (see $out)"
    fi
  done
  say "Modbus PASS: $who on 127.0.0.1:$port: register 19 refused with exception 02 (illegal data address) as input and holding register"
}
