#!/usr/bin/env bash
# The crawl as on the real web, where time is latency: a site served by nginx on 127.0.0.1
# behind a proxy that adds a round-trip time (shared/tools/latency-proxy.py). zelmora-cli with
# N connections against wget2 --max-threads N, for N = 4, 8 and 16, and both against the latency
# floor: requests x round trip / N. Every run of zelmora-cli must give the lists and files of one
# connection. Prints the median wall time of each over several runs, and the requests each made
# as the server counted them: the floor is that of zelmora-cli's own requests.
#
# Usage: bench/site/latency-bench.sh [RTT_MS] [RUNS] [PAGES IMAGES | --docs FOLDER START_PATH]
#   The generated site by default; --docs crawls a folder of HTML pages instead, for example
#   the Debian Administrator's Handbook: --docs /usr/share/doc/debian-handbook/html en-US/index.html
set -euo pipefail
cd "$(dirname "$0")/../.."

rtt=${1:-10}
runs=${2:-3}
shift $(($# < 2 ? $# : 2))

. bench/site/site-tools.sh
install_bench_tools nginx:nginx-light wget2:wget2 python3:python3 /usr/bin/time:time
build_cli

make_bench_work

if [ "${1:-}" = "--docs" ]; then
    root=$2
    start_path=$3
    label="$root/$start_path"
else
    pages=${1:-600}
    images=${2:-900}
    root=$work/site
    start_path=index.html
    python3 bench/site/make-site.py "$root" "$pages" "$images"
    label="generated site, $pages pages, $images images"
fi
start_nginx "$work" "$root" log
start_latency_proxy "$port" "$rtt"
start="http://127.0.0.1:$proxy_port/$start_path"
until curl -s -o /dev/null "$start" 2> /dev/null; do sleep 0.1; done
# Both keep to the site: zelmora-cli by --scope subdomain, wget2 by not leaving the host.
extensions="ico,jpg,jpeg,png,gif,bmp,svg,tif,tiff,webp"

# The requests the server saw since the log was emptied, appended to the file $1.
count_requests() {
    wc -l < "$work/access.log" >> "$1"
    : > "$work/access.log"
}

crawl() {
    local connections=$1 name=$2
    rm -rf "$work/$name"
    : > "$work/access.log"
    measure "$work/zelmora-$connections.txt" "$cli" --url "$start" --folder "$work/$name" \
        --limit 999999999 --quiet --connections "$connections" --scope subdomain \
        --export-urls "$work/urls-$name.txt" --export-images "$work/images-$name.txt"
    count_requests "$work/requests-$connections.txt"
}

# One connection gives the lists and files every other run must give.
crawl 1 one
for run in $(seq "$runs"); do
    for connections in 4 8 16; do
        crawl "$connections" "z$connections"
        for list in urls images; do
            cmp -s "$work/$list-one.txt" "$work/$list-z$connections.txt" || {
                echo "the $list lists of one and $connections connections differ" >&2
                exit 1
            }
        done
        [ "$(folder_digest "$work/one")" = "$(folder_digest "$work/z$connections")" ] || {
            echo "the folders of one and $connections connections differ" >&2
            exit 1
        }
        rm -rf "$work/w2"
        : > "$work/access.log"
        measure "$work/wget2-$connections.txt" wget2 -q -r -l inf -np -nd \
            -A "$extensions,html,htm" --max-threads "$connections" -P "$work/w2" "$start"
        count_requests "$work/wget2-requests-$connections.txt"
    done
done

echo "$label, round trip $rtt ms; one connection: $(cat "$work/requests-1.txt") requests"
printf '%-6s %10s %9s %10s %9s %10s %8s %8s\n' "conns" "zelmora s" "requests" "wget2 s" \
    "requests" "floor s" "x wget2" "x floor"
for connections in 4 8 16; do
    z=$(median "$work/zelmora-$connections.txt" 1)
    w=$(median "$work/wget2-$connections.txt" 1)
    zr=$(median "$work/requests-$connections.txt" 1)
    wr=$(median "$work/wget2-requests-$connections.txt" 1)
    awk -v n="$connections" -v z="$z" -v w="$w" -v zr="$zr" -v wr="$wr" -v rtt="$rtt" 'BEGIN {
        floor = zr * rtt / 1000 / n
        printf "%-6d %10.2f %9d %10.2f %9d %10.2f %8.2f %8.2f\n", n, z, zr, w, wr, floor, z / w,
            z / floor
    }'
done
