#!/usr/bin/env bash
# Load test of the mock server: wrk with 50 connections for 10 s against an example served by
# path with a wildcard, among 201 routes. wrk is not part of the build's packages: install it by
# hand (apt-get install wrk). Usage: bench/mock_server_wrk.sh [build-dir]
set -euo pipefail
BUILD_DIR=${1:-build}
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 1; }
cmake --build "$BUILD_DIR" --target mock_server_bench >/dev/null

# The server serves until its stdin closes; a fifo keeps it open until we are done.
fifo=$(mktemp -u)
mkfifo "$fifo"
trap 'exec 3>&-; rm -f "$fifo"' EXIT
"$BUILD_DIR/bench/mock_server_bench" --serve <"$fifo" >"$fifo.out" &
exec 3>"$fifo"
for _ in $(seq 100); do
  grep -q '^port ' "$fifo.out" 2>/dev/null && break
  sleep 0.1
done
port=$(sed -n 's/^port //p' "$fifo.out")
[ -n "$port" ] || { echo "the mock server did not start" >&2; cat "$fifo.out" >&2; exit 1; }
wrk -t4 -c50 -d10s --latency "http://127.0.0.1:$port/users/42"
exec 3>&-
wait
sed -n 's/^answered/server answered/p' "$fifo.out"
rm -f "$fifo.out"
