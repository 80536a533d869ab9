#!/usr/bin/env bash
# Crawls a generated site served by nginx on 127.0.0.1 with zelmora-cli, and next to it fetches
# the same URLs with curl (one process, a new connection for each request: the floor for a
# program that opens one connection per request) and crawls the site with wget -r (which keeps
# its connections). Prints the median wall time and peak memory of each over several runs.
#
# Usage: bench/site/crawl-bench.sh [PAGES] [IMAGES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."

pages=${1:-2000}
images=${2:-3000}
runs=${3:-3}

needed=()
for tool in nginx:nginx-light curl:curl wget:wget python3:python3 /usr/bin/time:time; do
    command -v "${tool%%:*}" > /dev/null || needed+=("${tool#*:}")
done
if [ ${#needed[@]} -gt 0 ]; then
    sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    # The package would start a system-wide server on port 80; only ours is wanted.
    printf '#!/bin/sh\nexit 101\n' > /tmp/zelmora-policy-rc.d
    "${sudo[@]}" install -m 755 /tmp/zelmora-policy-rc.d /usr/sbin/policy-rc.d
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
        "${needed[@]}"
    "${sudo[@]}" rm -f /usr/sbin/policy-rc.d
fi

cmake --preset default > /dev/null
cmake --build --preset default --target zelmora-cli > /dev/null
cli=$PWD/build/bin/zelmora-cli

work=$(mktemp -d)
# nginx's workers drop root rights and must still read the site.
chmod 755 "$work"
cleanup() {
    [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

python3 bench/site/make-site.py "$work/site" "$pages" "$images"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/nginx-temp"
cat > "$work/nginx.conf" << CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
    access_log off;
    sendfile on;
    types { text/html html; image/png png; }
    client_body_temp_path $work/nginx-temp/body;
    proxy_temp_path $work/nginx-temp/proxy;
    fastcgi_temp_path $work/nginx-temp/fastcgi;
    uwsgi_temp_path $work/nginx-temp/uwsgi;
    scgi_temp_path $work/nginx-temp/scgi;
    server {
        listen 127.0.0.1:$port;
        root $work/site;
    }
}
CONF
nginx -c "$work/nginx.conf" -p "$work"
start="http://127.0.0.1:$port/index.html"
extensions="ico,jpg,jpeg,png,gif,bmp,svg,tif,tiff,webp"

# Runs a command with GNU time; appends "seconds kilobytes" to the named results file.
measure() {
    local results=$1
    shift
    /usr/bin/time -o "$work/time.txt" -f '%e %M' "$@" > /dev/null 2> "$work/stderr.txt" || {
        cat "$work/stderr.txt" >&2
        return 1
    }
    cat "$work/time.txt" >> "$results"
}

for run in $(seq "$runs"); do
    rm -rf "$work/z" "$work/w" "$work/c"
    measure "$work/zelmora.txt" "$cli" --url "$start" --folder "$work/z" --limit 999999999 \
        --quiet --export-urls "$work/urls.txt" --export-images "$work/images.txt"
    if [ "$run" -eq 1 ]; then
        # The same requests for curl: every page, then every image, each to a file of its own.
        mkdir -p "$work/c"
        {
            tail -c +4 "$work/urls.txt" | tr -d '\r' | sed 's|.*|url = "&"|;a output = "/dev/null"'
            tr -d '\r' < "$work/images.txt" | awk -v dir="$work/c" \
                '{ printf "url = \"%s\"\noutput = \"%s/%d.png\"\n", $0, dir, NR }'
        } > "$work/curl.config"
        visited=$(tail -c +4 "$work/urls.txt" | grep -c . || true)
        listed=$(grep -c . "$work/images.txt" || true)
        saved=$(find "$work/z" -type f | wc -l)
    fi
    mkdir -p "$work/c"
    measure "$work/curl.txt" curl -s -K "$work/curl.config" -H 'Connection: close'
    measure "$work/wget.txt" wget -q -r -l inf -np -nd -A "$extensions,html" -P "$work/w" "$start"
done

median() { sort -n -k"$2" "$1" | awk -v column="$2" '{ v[NR] = $column } END { print v[int((NR + 1) / 2)] }'; }
z_time=$(median "$work/zelmora.txt" 1); z_mem=$(median "$work/zelmora.txt" 2)
c_time=$(median "$work/curl.txt" 1); c_mem=$(median "$work/curl.txt" 2)
w_time=$(median "$work/wget.txt" 1); w_mem=$(median "$work/wget.txt" 2)

echo "site: $pages pages, $images images; zelmora-cli visited $visited pages, listed $listed images, saved $saved files"
awk -v runs="$runs" -v zt="$z_time" -v zm="$z_mem" -v ct="$c_time" -v cm="$c_mem" \
    -v wt="$w_time" -v wm="$w_mem" 'BEGIN {
    printf "%-34s %10s %14s\n", "median of " runs " runs", "wall (s)", "peak RSS (MB)"
    printf "%-34s %10.2f %14.1f\n", "zelmora-cli", zt, zm / 1024
    printf "%-34s %10.2f %14.1f\n", "curl, new connection per request", ct, cm / 1024
    printf "%-34s %10.2f %14.1f\n", "wget -r (keeps connections)", wt, wm / 1024
    printf "wall time: %.2fx curl, %.2fx wget; peak memory: %.2fx wget\n", zt / ct, zt / wt, zm / wm
}'
