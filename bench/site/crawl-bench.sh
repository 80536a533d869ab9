#!/usr/bin/env bash
# Crawls a generated site served by nginx on 127.0.0.1 with zelmora-cli, and next to it fetches
# the same URLs with curl (one process, a new connection for each request: the floor for a
# program that opens one connection per request) and crawls the site with wget -r (which keeps
# its connections) and wget2 -r (which keeps them and runs five transfers at once). zelmora-cli
# runs with one connection and with --connections 8; both must give the same lists and files.
# A last run of eight connections has every image check on (the site's pictures pass them all).
# Prints the median wall time and peak memory of each over several runs. Last, a site of a few
# very large pages shows the peak memory of sixteen connections, whose pages fetched ahead share
# a byte budget.
#
# Usage: bench/site/crawl-bench.sh [PAGES] [IMAGES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."

pages=${1:-2000}
images=${2:-3000}
runs=${3:-3}

. bench/site/site-tools.sh
install_bench_tools nginx:nginx-light curl:curl wget:wget wget2:wget2 python3:python3 /usr/bin/time:time
build_cli

make_bench_work

python3 bench/site/make-site.py "$work/site" "$pages" "$images"
start_nginx "$work" "$work/site"
start="http://127.0.0.1:$port/index.html"
extensions="ico,jpg,jpeg,png,gif,bmp,svg,tif,tiff,webp"

# Runs zelmora-cli on the site with the given number of connections into folder $work/$2, with
# the further options given; the results file is named after $3.
crawl() {
    local connections=$1 folder=$2 name=$3
    shift 3
    measure "$work/zelmora-$name.txt" "$cli" --url "$start" --folder "$work/$folder" \
        --limit 999999999 --quiet --connections "$connections" "$@" \
        --export-urls "$work/urls-$name.txt" --export-images "$work/images-$name.txt"
}

for run in $(seq "$runs"); do
    rm -rf "$work/z1" "$work/z8" "$work/zc" "$work/w" "$work/w2" "$work/c"
    crawl 1 z1 1
    # Each goes first every other run, so neither gains from the order.
    if [ $((run % 2)) -eq 1 ]; then
        crawl 8 z8 8
        crawl 8 zc checked --only-images --min-dimensions 32x32 --skip-duplicates
    else
        crawl 8 zc checked --only-images --min-dimensions 32x32 --skip-duplicates
        crawl 8 z8 8
    fi
    for list in urls images; do
        cmp -s "$work/$list-1.txt" "$work/$list-8.txt" || {
            echo "the $list lists of one and eight connections differ" >&2
            exit 1
        }
    done
    [ "$(folder_digest "$work/z1")" = "$(folder_digest "$work/z8")" ] || {
        echo "the folders of one and eight connections differ" >&2
        exit 1
    }
    [ "$(folder_digest "$work/z8")" = "$(folder_digest "$work/zc")" ] || {
        echo "the image checks deleted some of the site's pictures" >&2
        exit 1
    }
    if [ "$run" -eq 1 ]; then
        # The same requests for curl: every page, then every image, each to a file of its own.
        mkdir -p "$work/c"
        {
            tail -c +4 "$work/urls-1.txt" | tr -d '\r' | sed 's|.*|url = "&"|;a output = "/dev/null"'
            tr -d '\r' < "$work/images-1.txt" | awk -v dir="$work/c" \
                '{ printf "url = \"%s\"\noutput = \"%s/%d.png\"\n", $0, dir, NR }'
        } > "$work/curl.config"
        visited=$(tail -c +4 "$work/urls-1.txt" | grep -c . || true)
        listed=$(grep -c . "$work/images-1.txt" || true)
        saved=$(find "$work/z1" -type f | wc -l)
    fi
    mkdir -p "$work/c"
    measure "$work/curl.txt" curl -s -K "$work/curl.config" -H 'Connection: close'
    measure "$work/wget.txt" wget -q -r -l inf -np -nd -A "$extensions,html" -P "$work/w" "$start"
    measure "$work/wget2.txt" wget2 -q -r -l inf -np -nd -A "$extensions,html" -P "$work/w2" "$start"
done

z1_time=$(median "$work/zelmora-1.txt" 1); z1_mem=$(median "$work/zelmora-1.txt" 2)
z8_time=$(median "$work/zelmora-8.txt" 1); z8_mem=$(median "$work/zelmora-8.txt" 2)
zc_time=$(median "$work/zelmora-checked.txt" 1); zc_mem=$(median "$work/zelmora-checked.txt" 2)
# CPU time: what the checks cost even on a machine busy with other work.
z8_cpu=$(median "$work/zelmora-8.txt" 3); zc_cpu=$(median "$work/zelmora-checked.txt" 3)
# Each run's two crawls ran back to back: the median of their ratios is not swayed by a machine
# whose speed drifts from run to run.
paste -d' ' "$work/zelmora-8.txt" "$work/zelmora-checked.txt" |
    awk '{ printf "%.4f\n", $4 / $1 }' > "$work/checked-ratio.txt"
zc_ratio=$(median "$work/checked-ratio.txt" 1)
c_time=$(median "$work/curl.txt" 1); c_mem=$(median "$work/curl.txt" 2)
w_time=$(median "$work/wget.txt" 1); w_mem=$(median "$work/wget.txt" 2)
w2_time=$(median "$work/wget2.txt" 1); w2_mem=$(median "$work/wget2.txt" 2)

echo "site: $pages pages, $images images; zelmora-cli visited $visited pages, listed $listed images, saved $saved files"
echo "one and eight connections gave the same lists and the same files"
awk -v runs="$runs" -v z1t="$z1_time" -v z1m="$z1_mem" -v z8t="$z8_time" -v z8m="$z8_mem" \
    -v zct="$zc_time" -v zcm="$zc_mem" -v z8c="$z8_cpu" -v zcc="$zc_cpu" -v zcr="$zc_ratio" \
    -v ct="$c_time" -v cm="$c_mem" -v wt="$w_time" -v wm="$w_mem" -v w2t="$w2_time" \
    -v w2m="$w2_mem" 'BEGIN {
    printf "%-38s %10s %14s\n", "median of " runs " runs", "wall (s)", "peak RSS (MB)"
    printf "%-38s %10.2f %14.1f\n", "zelmora-cli, one connection", z1t, z1m / 1024
    printf "%-38s %10.2f %14.1f\n", "zelmora-cli --connections 8", z8t, z8m / 1024
    printf "%-38s %10.2f %14.1f\n", "  the same with every image check", zct, zcm / 1024
    printf "%-38s %10.2f %14.1f\n", "curl, new connection per request", ct, cm / 1024
    printf "%-38s %10.2f %14.1f\n", "wget -r (keeps connections)", wt, wm / 1024
    printf "%-38s %10.2f %14.1f\n", "wget2 -r (keeps them, 5 threads)", w2t, w2m / 1024
    printf "one connection: %.2fx curl, %.2fx wget\n", z1t / ct, z1t / wt
    printf "eight connections: %.2fx wget2, %.2fx faster than one; peak memory %.2fx wget2\n", \
        z8t / w2t, z1t / z8t, z8m / w2m
    printf "every image check on: %+.1f%% time (%+.1f%% by the median of the runs'"'"' ratios), " \
        "%+.1f%% CPU (%.2f s against %.2f s)\n", (zct / z8t - 1) * 100, (zcr - 1) * 100, \
        (zcc / z8c - 1) * 100, zcc, z8c
}'

# Pages of 16 MiB: sixteen connections would hold sixteen of them ahead without the budget.
python3 bench/site/make-site.py "$work/site/big" 48 48 16384
sed -i 's|href="/|href="/big/|g; s|src="/img/|src="/big/img/|g' "$work"/site/big/index.html \
    "$work"/site/big/p/*/*.html
for connections in 1 16; do
    rm -rf "$work/zb"
    measure "$work/big-$connections.txt" "$cli" --url "http://127.0.0.1:$port/big/index.html" \
        --folder "$work/zb" --quiet --connections "$connections"
done
awk '{ printf "48 pages of 16 MiB, one connection: %.2f s, peak RSS %.1f MB\n", $1, $2 / 1024 }' \
    "$work/big-1.txt"
awk '{ printf "the same, sixteen connections: %.2f s, peak RSS %.1f MB\n", $1, $2 / 1024 }' \
    "$work/big-16.txt"
