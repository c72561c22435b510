# Sourced by the browser tests: starts a page server on a random pair of loopback ports.
# start_page_server <server> [arguments after the two ports...] sets feed_port, page_port and
# server_pid once the server says it serves. Ports picked at random may be taken by another
# program, and a loaded machine may start the server slowly: another pair when it ends, and a
# bounded wait for it. Needs $scratch; its output is $scratch/server.out.
start_page_server() {
  local server=$1 attempt
  shift
  for attempt in 1 2 3 4 5; do
    feed_port=$((20000 + RANDOM % 20000))
    page_port=$((feed_port + 1))
    "$server" "$feed_port" "$page_port" "$@" >"$scratch/server.out" 2>&1 &
    server_pid=$!
    for _ in $(seq 300); do
      grep -q "page at" "$scratch/server.out" 2>/dev/null && return 0
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  done
  echo "the page server did not start:"
  cat "$scratch/server.out"
  return 1
}
