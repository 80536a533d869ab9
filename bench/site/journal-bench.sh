#!/usr/bin/env bash
# What the journal of an image folder costs and saves, on a real documentation site: the Debian
# Administrator's Handbook (its HTML manual and pictures, from Debian's debian-handbook package)
# served by nginx on 127.0.0.1, behind a proxy that adds a round-trip time when one is given.
#   1. A crawl with --journal against the same crawl without it, for 1 and 8 connections; both
#      must give the same lists and files. The journal is that of a folder which had a job before
#      (one that fetched nothing), as for every job but a folder's first; making a new journal
#      is timed on its own.
#   2. --only-new: the first run of a job, then the same job again: the image requests the
#      server saw in the second run (the goal is none) and its time against the first.
# Prints the median wall time of each over several runs.
#
# Usage: bench/site/journal-bench.sh [RUNS] [RTT_MS]   (RTT 0: loopback without a proxy)
set -euo pipefail
cd "$(dirname "$0")/../.."

runs=${1:-3}
rtt=${2:-0}
root=/usr/share/doc/debian-handbook/html
start_path=en-US/index.html

. bench/site/site-tools.sh
install_bench_tools nginx:nginx-light python3:python3 /usr/bin/time:time curl:curl
[ -f "$root/$start_path" ] || install_bench_packages debian-handbook
build_cli

make_bench_work

start_nginx "$work" "$root" log
port_served=$port
if [ "$rtt" != 0 ]; then
    start_latency_proxy "$port" "$rtt"
    port_served=$proxy_port
fi
start="http://127.0.0.1:$port_served/$start_path"
until curl -s -o /dev/null "$start" 2> /dev/null; do sleep 0.1; done

# Runs one crawl into $work/$2 with $1 connections and the further options given; its time goes
# to the results file named $3.
crawl() {
    local connections=$1 folder=$2 name=$3
    shift 3
    : > "$work/access.log"
    measure "$work/time-$name.txt" "$cli" --url "$start" --folder "$work/$folder" \
        --limit 999999999 --quiet --connections "$connections" --scope subdomain "$@" \
        --export-urls "$work/urls-$folder.txt" --export-images "$work/images-$folder.txt"
}

# Image requests in the access log of the last crawl.
image_requests() { grep -cE '"GET [^ ]*\.(png|jpe?g|gif|svg|webp|ico|bmp|tiff?)[ ?]' "$work/access.log" || true; }

same_results() {
    for list in urls images; do
        cmp -s "$work/$list-$1.txt" "$work/$list-$2.txt" || {
            echo "the $list lists of $1 and $2 differ" >&2
            exit 1
        }
    done
    [ "$(folder_digest "$work/$1")" = "$(folder_digest "$work/$2")" ] || {
        echo "the folders of $1 and $2 differ" >&2
        exit 1
    }
}

# A job of the start page alone, which saves nothing, into folder $1; with --journal, the folder's
# journal is made.
one_page() {
    local folder=$1
    shift
    "$cli" --url "$start" --no-recursive --no-download --folder "$folder" --quiet "$@"
}

for run in $(seq "$runs"); do
    rm -rf "$work/made" "$work/none"
    measure "$work/time-none.txt" "$cli" --url "$start" --no-recursive --no-download \
        --folder "$work/none" --quiet
    measure "$work/time-made.txt" "$cli" --url "$start" --no-recursive --no-download \
        --folder "$work/made" --quiet --journal
    for connections in 1 8; do
        rm -rf "$work/plain$connections" "$work/journal$connections"
        one_page "$work/journal$connections" --journal
        # Each goes first every other run, so neither gains from the order.
        if [ $((run % 2)) -eq 1 ]; then
            crawl "$connections" "plain$connections" "plain$connections"
            crawl "$connections" "journal$connections" "journal$connections" --journal
        else
            crawl "$connections" "journal$connections" "journal$connections" --journal
            crawl "$connections" "plain$connections" "plain$connections"
        fi
        same_results "plain$connections" "journal$connections"
    done
    rm -rf "$work/new"
    crawl 8 new first --journal --only-new
    image_requests >> "$work/images-first.txt"
    crawl 8 new again --journal --only-new
    image_requests >> "$work/images-again.txt"
done

echo "$root/$start_path, $(wc -l < "$work/images-plain1.txt") images," \
    "$(wc -l < "$work/urls-plain1.txt") URLs; round trip ${rtt} ms; median of $runs runs"
for connections in 1 8; do
    p=$(median "$work/time-plain$connections.txt" 1)
    j=$(median "$work/time-journal$connections.txt" 1)
    awk -v n="$connections" -v p="$p" -v j="$j" 'BEGIN {
        printf "%d connection(s): without journal %.2f s, with journal %.2f s: %.3fx\n", n, p, j, j / p
    }'
done
awk -v n="$(median "$work/time-none.txt" 1)" -v m="$(median "$work/time-made.txt" 1)" 'BEGIN {
    printf "a job of the start page alone: %.3f s; the same making a new journal: %.3f s\n", n, m
}'
f=$(median "$work/time-first.txt" 1)
a=$(median "$work/time-again.txt" 1)
awk -v f="$f" -v a="$a" -v fi="$(median "$work/images-first.txt" 1)" \
    -v ai="$(median "$work/images-again.txt" 1)" 'BEGIN {
    printf "--only-new, 8 connections: first run %.2f s (%d image requests), again %.2f s (%d image requests): %.2fx\n",
        f, fi, a, ai, a / f
}'
