# Steps of scripts/windows-gui-check (sourced by it, after the console twin's own checks): a
# clean stop from outside, one spelling of a folder, and the COM port's lock.
#   check_clean_stop        taskkill without /F ends the console twin and the window program,
#                           and so does the session's end (wineboot --end-session), each with 0
#                           and the rows on the disk
#   check_one_spelling      a folder spelt with '/' is shown with '\' (read-out, log), and a
#                           restart with the other spelling takes nothing into the history again
#   check_port_lock         COM5 that opens is never "not found", and a second tool on it is
#                           refused, naming the first, though Wine's own open lets it through
# They use what windows-gui-check has set up: $wine, $wineserver, $check, $twin, $user,
# $work_unix, $work_windows, $folder_name, COM5 on the simulated scale, settings(), say, fail.

# The console twin in the background, in <folder>, its output in <out>: its Unix pid in $twin_pid.
start_twin() { # <folder> <out> <arguments...>
  local folder=$1 out=$2
  shift 2
  (cd "$folder" && exec timeout 180 "$wine" "$twin" "$@") >"$out" 2>"$out.err" &
  twin_pid=$!
  pids+=("$twin_pid")
}

# Waits up to <seconds> for <pid> to end; its exit code in $ended_with.
wait_end() { # <pid> <seconds>
  local deadline=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
    sleep 1
  done
  kill -0 "$1" 2>/dev/null && return 1
  wait "$1"
  ended_with=$?
  return 0
}

# Waits up to <seconds> for <pattern> (grep -E) in <file>.
wait_line() { # <file> <pattern> <seconds>
  local deadline=$((SECONDS + $3))
  while [ $SECONDS -lt $deadline ]; do
    grep -Eq "$2" "$1" 2>/dev/null && return 0
    sleep 1
  done
  return 1
}

# The settings of the steps: COM5, <folder> as given, feed port <port>, nothing logged by itself.
step_settings() { # <folder> <feed port>
  settings "COM5" "$1" "$2" | sed 's|<loginterval>5</loginterval>|<loginterval>0</loginterval>|'
}

check_clean_stop() {
  local folder=$check/stop
  mkdir -p "$folder"
  settings "COM5" "Z:${folder//\//\\}" 18131 >"$folder/kav-com.xml"

  # The console twin: taskkill's close message reaches its hidden window.
  start_twin "$folder" "$check/stop-taskkill.txt" --headless
  wait_weight 18131 90 "$check/stop.json" || fail "kav-setup.com --headless gave no live weight"
  wait_line "$check/stop-taskkill.txt" 'data\.csv' 30 || fail "kav-setup.com --headless logged no row"
  "$wine" taskkill /IM kav-setup.com >>"$log" 2>&1
  wait_end "$twin_pid" 30 || fail "taskkill without /F did not end kav-setup.com --headless"
  [ "$ended_with" -eq 0 ] || fail "kav-setup.com --headless ended $ended_with at taskkill, not 0"
  ! grep -q 'no hidden window' "$check/stop-taskkill.txt.err" ||
    fail "kav-setup.com made no window for taskkill: $(cat "$check/stop-taskkill.txt.err")"
  [ -s "$folder/data.csv" ] || fail "no rows in data.csv after taskkill"
  say "taskkill without /F: kav-setup.com --headless ended with 0, $(wc -l <"$folder/data.csv") rows in data.csv"

  # The session's end: WM_QUERYENDSESSION and WM_ENDSESSION, as at a logoff.
  start_twin "$folder" "$check/stop-session.txt" --headless
  wait_weight 18131 90 "$check/stop.json" || fail "kav-setup.com --headless gave no live weight"
  timeout 60 "$wine" wineboot --end-session >>"$log" 2>&1
  wait_end "$twin_pid" 30 || fail "the session's end did not end kav-setup.com --headless"
  [ "$ended_with" -eq 0 ] || fail "kav-setup.com --headless ended $ended_with at the session's end, not 0"
  say "the session's end (wineboot --end-session): kav-setup.com --headless ended with 0"

  # The window program: taskkill's WM_CLOSE reaches the window, which ends as Exit does.
  (cd "$folder" && exec timeout 180 "$wine" "${twin%.com}.exe") >>"$log" 2>&1 &
  local window_pid=$!
  pids+=("$window_pid")
  wait_weight 18131 120 "$check/stop.json" || fail "the window program gave no live weight"
  "$wine" taskkill /IM kav-setup.exe >>"$log" 2>&1
  wait_end "$window_pid" 30 || fail "taskkill without /F did not end kav-setup.exe"
  [ "$ended_with" -eq 0 ] || fail "kav-setup.exe ended $ended_with at taskkill, not 0"
  say "taskkill without /F: kav-setup.exe ended with 0"
}

# The history's entries, counted by kind.
history_entries() { # <history file>
  python3 - "$1" <<'PY'
import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM entries").fetchone()[0])
PY
}

check_one_spelling() {
  local folder=$check/spelling
  local windows_folder="Z:${folder//\//\\}"
  local slashed="Z:$folder"
  mkdir -p "$folder/out"
  step_settings "$slashed/out" 18132 >"$folder/kav-com.xml"

  (cd "$folder" && timeout 120 "$wine" "$twin" --read-out) >"$check/spelling-readout.txt" 2>&1 ||
    fail "kav-setup.com --read-out with a folder spelt with / failed (see $check/spelling-readout.txt)"
  tr -d '\r' <"$check/spelling-readout.txt" >"$check/spelling-readout.lf"
  grep -qF "$windows_folder\\out\\" "$check/spelling-readout.lf" ||
    fail "the read-out is not named with the system's separators (see $check/spelling-readout.txt)"
  grep -qF "$slashed" "$check/spelling-readout.lf" &&
    fail "a line names the folder with /: $(grep -F "$slashed" "$check/spelling-readout.lf" | head -1)"

  # A start takes the read-out into the history; a start with the other spelling adds nothing.
  local spelling
  local counts=()
  for spelling in "$slashed/out" "$windows_folder\\out" "$slashed/out"; do
    step_settings "$spelling" 18132 >"$folder/kav-com.xml"
    start_twin "$folder" "$check/spelling-run.txt" --headless
    wait_line "$check/spelling-run.txt" '^serving at' 90 || fail "kav-setup.com --headless did not start"
    sleep 3 # the history's catch-up of the folder
    kill -INT "$twin_pid"
    wait_end "$twin_pid" 30 || fail "kav-setup.com --headless did not end at Ctrl+C"
    counts+=("$(history_entries "$folder/kav-history.sqlite")")
  done
  [ "${counts[0]}" -gt 0 ] || fail "the history took in nothing of the read-out"
  [ "${counts[0]}" = "${counts[1]}" ] && [ "${counts[1]}" = "${counts[2]}" ] ||
    fail "the history grew with the folder's other spelling: ${counts[*]} entries"
  say "one spelling: the read-out named with \\, ${counts[0]} history entries after restarts in both spellings"
}

check_port_lock() {
  local first=$check/lock-first second=$check/lock-second
  mkdir -p "$first" "$second"
  step_settings "Z:${first//\//\\}" 18133 >"$first/kav-com.xml"
  step_settings "Z:${second//\//\\}" 18134 >"$second/kav-com.xml"
  local lock_file=$WINEPREFIX/drive_c/ProgramData/kav-setup/locks/LCK..COM5

  start_twin "$first" "$check/lock-first.txt" --headless
  local holder=$twin_pid
  wait_weight 18133 90 "$check/lock.json" || fail "the first kav-setup.com gave no live weight"
  grep -q 'nicht gefunden' "$check/lock-first.txt" &&
    fail "COM5, which opens, was called not found: $(grep 'nicht gefunden' "$check/lock-first.txt")"
  [ -f "$lock_file" ] || fail "no lock file $lock_file while COM5 is open"
  local holder_pid
  holder_pid=$(head -1 "$lock_file" | tr -d '\r')
  sed -n 2p "$lock_file" | grep -q '^kav-setup' || fail "the lock names no kav-setup: $(cat "$lock_file")"

  start_twin "$second" "$check/lock-second.txt" --headless
  wait_line "$check/lock-second.txt" "belegt durch kav-setup \\(Prozess $holder_pid\\)" 60 ||
    fail "the second kav-setup.com on COM5 did not name the holder (see $check/lock-second.txt)"
  kill -INT "$twin_pid"
  wait_end "$twin_pid" 30 || fail "the second kav-setup.com did not end at Ctrl+C"
  kill -INT "$holder"
  wait_end "$holder" 30 || fail "the first kav-setup.com did not end at Ctrl+C"
  [ ! -e "$lock_file" ] || fail "the lock file stayed after its holder ended"
  say "port lock: COM5 held by process $holder_pid, the second tool names it; no lock left behind"
}
