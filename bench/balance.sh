#!/usr/bin/env bash
# Times `xqt-wallet balance` against `curl -s URL | jq .` doing the same job (fetch the node's
# reply and print it as pretty JSON), in the same run, for a small reply (about 100 bytes) and a
# large one (about 15 MB of JSON, near the 16 MiB the wallet accepts at most), both served by
# tools/mock-node on 127.0.0.1; and against `curl -s URL` alone, which only fetches the reply.
#
#   bench/balance.sh                 # RUNS=15 LARGE_RUNS=5 LARGE_MB=15 by default
#   RUNS=30 LARGE_MB=5 bench/balance.sh
#   BUILD_DIR=build/mine bench/balance.sh   # the release build goes there (default build/release)
#
# Prints, per reply: median wall time of each side over the timed runs (taken in turn, A B C A B
# C), the median of the pairwise ratios wallet / curl|jq, and, from one extra run of each side,
# its CPU time (user and system, all its processes) and peak resident memory (the largest single
# process), from /usr/bin/time; then the same two ratios against curl alone. On a loaded machine
# the CPU times compare the work better than the wall times. Goals: small reply at most 0.25 of
# curl|jq's time; large reply at most 0.05 of it and at most 1.5 times curl alone, by CPU and by
# wall time, with the wallet's peak memory at most 3 times the reply's size. Then the worst cases for memory, peak only: the largest body the wallet accepts (16 MiB)
# filled with the JSON that has the most values for its size, "[0,0,...]", and a gzip bomb (260
# KB that unpack to 256 MiB of it, which the wallet refuses at 16 MiB); goal at most 100 MiB, so
# that a board with 512 MB keeps most of its memory. The script reports; it never fails on a
# timing.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-15}
large_runs=${LARGE_RUNS:-5}
large_mb=${LARGE_MB:-15}
build=${BUILD_DIR:-build/release}

# Peers and measuring tools, from Debian.
missing=()
for p in curl jq time gawk; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing: ${missing[*]}" >&2
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q >&2
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}" >&2
fi
scripts/install-deps run

echo "building the release binary..." >&2
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target xqt-wallet mock-node >/dev/null
wallet=$build/xqt-wallet/xqt-wallet
mock_node=$build/tools/mock-node/mock-node

work=$(mktemp -d)
node_pids=()
cleanup() {
  for pid in "${node_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home"
mkdir -p "$HOME"
address=$("$wallet" new bench | sed -n 's/^Address: //p')
[ -n "$address" ] || { echo "could not make a wallet" >&2; exit 1; }

# The small reply: what a node answers for a balance, about 100 bytes.
printf '{"address":"%s","balance":1234567890,"pending":0.25}' "$address" >"$work/small.json"

# The large reply: the balance with a long history of transactions, compact JSON, every kind of
# value, a few strings with escapes and non-ASCII text.
echo "making a ${large_mb} MB reply..." >&2
gawk -v target=$((large_mb * 1000 * 1000)) -v address="$address" 'BEGIN {
  srand(7)
  printf "{\"address\":\"%s\",\"balance\":987654321012,\"transactions\":[", address
  size = 80
  for (i = 0; size < target; i++) {
    txid = ""
    for (k = 0; k < 8; k++) txid = txid sprintf("%08x", int(rand() * 4294967295))
    peer = "xqt1" substr(txid txid, 1 + i % 7, 58)
    memo = (i % 5 == 0) ? sprintf("\"payment \\\"%d\\\" \\u00e9té\\n\"", i) : "null"
    tx = sprintf("%s{\"txid\":\"%s\",\"from\":\"%s\",\"to\":\"%s\",\"amount\":%d,\"fee\":%.4f," \
                 "\"height\":%d,\"confirmed\":%s,\"memo\":%s,\"tags\":[%d,%d,-%d]}",
                 i ? "," : "", txid, peer, address, int(rand() * 1e12), rand() / 100,
                 1000000 + i, (i % 3) ? "true" : "false", memo, i % 10, i % 100, i % 1000 + 1)
    printf "%s", tx
    size += length(tx)
  }
  printf "]}"
}' >"$work/large.json"

# Starts a mock node answering with the file $1 (further arguments go to it); sets $base to its
# URL.
start_node() {
  "$mock_node" --port 0 --reply "$@" >"$work/node.out" &
  node_pids+=($!)
  for _ in $(seq 100); do
    base=$(head -1 "$work/node.out" 2>/dev/null || true)
    [ -n "$base" ] && return
    sleep 0.05
  done
  echo "mock node did not start" >&2
  exit 1
}

now_us() { echo "${EPOCHREALTIME/./}"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Times both sides on the reply file $2 under the label $1 with $3 runs; prints one result line.
compare() {
  local label=$1 reply=$2 count=$3
  start_node "$reply"
  local url="$base/balance/$address"
  # Both sides must do the job: the same JSON value comes out.
  "$wallet" balance --rpc "$base" bench | tail -n +3 | jq -S . >"$work/a.json"
  curl -s "$url" | jq . | jq -S . >"$work/b.json"
  cmp -s "$work/a.json" "$work/b.json" || { echo "$label: outputs differ" >&2; exit 1; }

  local a_times=() b_times=() ratios=() c_ratios=()
  for ((i = 0; i < count + 1; i++)); do
    local t0 t1 t2 t3
    t0=$(now_us)
    "$wallet" balance --rpc "$base" bench >/dev/null
    t1=$(now_us)
    curl -s "$url" | jq . >/dev/null
    t2=$(now_us)
    curl -s "$url" >/dev/null
    t3=$(now_us)
    ((i == 0)) && continue  # warm-up
    a_times+=($((t1 - t0)))
    b_times+=($((t2 - t1)))
    ratios+=("$(awk -v a=$((t1 - t0)) -v b=$((t2 - t1)) 'BEGIN { printf "%.4f", a / b }')")
    c_ratios+=("$(awk -v a=$((t1 - t0)) -v c=$((t3 - t2)) 'BEGIN { printf "%.4f", a / c }')")
  done
  /usr/bin/time -f '%U %S %M' -o "$work/a.mem" "$wallet" balance --rpc "$base" bench >/dev/null
  /usr/bin/time -f '%U %S %M' -o "$work/b.mem" sh -c 'curl -s "$1" | jq . >/dev/null' sh "$url"
  /usr/bin/time -f '%U %S %M' -o "$work/c.mem" curl -s "$url" -o /dev/null

  local bytes a_ms b_ms ratio a_cpu b_cpu a_kib b_kib
  bytes=$(stat -c %s "$reply")
  a_ms=$(printf '%s\n' "${a_times[@]}" | median | awk '{ printf "%.1f", $1 / 1000 }')
  b_ms=$(printf '%s\n' "${b_times[@]}" | median | awk '{ printf "%.1f", $1 / 1000 }')
  ratio=$(printf '%s\n' "${ratios[@]}" | median)
  a_cpu=$(tail -1 "$work/a.mem" | awk '{ printf "%.0f", ($1 + $2) * 1000 }')
  b_cpu=$(tail -1 "$work/b.mem" | awk '{ printf "%.0f", ($1 + $2) * 1000 }')
  a_kib=$(tail -1 "$work/a.mem" | awk '{ print $3 }')
  b_kib=$(tail -1 "$work/b.mem" | awk '{ print $3 }')
  printf '%-6s %10d %5d %12s %12s %8.3f %13d %13d %9.3f %13d %13d %8.2f\n' "$label" "$bytes" \
    "$count" "$a_ms" "$b_ms" "$ratio" "$a_cpu" "$b_cpu" \
    "$(awk -v a="$a_cpu" -v b="$b_cpu" 'BEGIN { print (b > 0 ? a / b : 0) }')" "$a_kib" "$b_kib" \
    "$(awk -v m="$a_kib" -v s="$bytes" 'BEGIN { print m * 1024 / s }')"
  local c_cpu
  c_cpu=$(tail -1 "$work/c.mem" | awk '{ printf "%.0f", ($1 + $2) * 1000 }')
  vs_curl+=("$(printf '%-6s %10s %13d %9.3f' "$label" \
    "$(printf '%s\n' "${c_ratios[@]}" | median)" "$c_cpu" \
    "$(awk -v a="$a_cpu" -v c="$c_cpu" 'BEGIN { print (c > 0 ? a / c : 0) }')")")
  kill "${node_pids[-1]}" 2>/dev/null || true
}

vs_curl=()
printf '%-6s %10s %5s %12s %12s %8s %13s %13s %9s %13s %13s %8s\n' reply bytes runs "wallet ms" \
  "curl|jq ms" ratio "wallet cpu ms" "curl|jq cpu ms" "cpu ratio" "wallet KiB" "curl|jq KiB" \
  "mem/size"
compare small "$work/small.json" "$runs"
compare large "$work/large.json" "$large_runs"
echo "goals: small ratio <= 0.25; large ratio <= 0.05 and wallet mem/size <= 3"
printf '%-6s %10s %13s %9s\n' reply "vs curl" "curl cpu ms" "cpu ratio"
printf '%s\n' "${vs_curl[@]}"
echo "goal: large reply at most 1.5 times curl alone (fetching the reply only), wall and CPU"

# Peak memory of the wallet for the reply file $2 under the label $1 (further arguments go to the
# mock node), with the end of its report.
worst() {
  local label=$1 reply=$2
  shift 2
  start_node "$reply" "$@"
  local status=0
  /usr/bin/time -f %M -o "$work/w.mem" "$wallet" balance --rpc "$base" bench >/dev/null \
    2>"$work/w.err" || status=$?
  printf '%-6s %10d %9d MiB  status %d %s\n' "$label" "$(stat -c %s "$reply")" \
    $(($(tail -1 "$work/w.mem") / 1024)) "$status" "$(head -1 "$work/w.err")"
  kill "${node_pids[-1]}" 2>/dev/null || true
}

echo "making the worst cases for memory..." >&2
zeros_and_commas() (  # "0,0,0,..." of $1 bytes; yes and tr end by SIGPIPE when head is done
  set +o pipefail
  yes 0, | tr -d '\n' | head -c "$1"
)
{ printf '['; zeros_and_commas $(((16 << 20) - 3)); printf ']'; } >"$work/zeros.json"
{ printf '['; zeros_and_commas $((256 << 20)); } | gzip -9 >"$work/bomb.gz"
printf '%-6s %10s %13s\n' reply bytes "wallet peak"
worst zeros "$work/zeros.json"
worst bomb "$work/bomb.gz" --gzip
echo "goal: wallet peak <= 100 MiB"
