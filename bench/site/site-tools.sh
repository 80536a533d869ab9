# Shared by the site benchmarks (sourced, not run): the tools they compare with, the built
# zelmora-cli, an nginx serving a folder on 127.0.0.1, and a measured run.

# Installs what is missing of the given "command:package" pairs.
install_bench_tools() {
    local needed=() tool
    for tool in "$@"; do
        command -v "${tool%%:*}" > /dev/null || needed+=("${tool#*:}")
    done
    [ ${#needed[@]} -eq 0 ] && return
    install_bench_packages "${needed[@]}"
}

# Installs the given Debian packages.
install_bench_packages() {
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    # A server package would start a system-wide server on port 80; only ours is wanted.
    printf '#!/bin/sh\nexit 101\n' > /tmp/zelmora-policy-rc.d
    "${sudo[@]}" install -m 755 /tmp/zelmora-policy-rc.d /usr/sbin/policy-rc.d
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "$@"
    "${sudo[@]}" rm -f /usr/sbin/policy-rc.d
}

# Builds zelmora-cli; sets cli to its path.
build_cli() {
    cmake --preset default > /dev/null
    cmake --build --preset default --target zelmora-cli > /dev/null
    cli=$PWD/build/bin/zelmora-cli
}

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Serves the folder $2 with nginx on 127.0.0.1, keeping its files in $1; sets port. Each request
# is logged to $1/access.log when $3 is "log". The caller stops it with:
# kill "$(cat "$1/nginx.pid")".
start_nginx() {
    local work=$1 root=$2 log=off
    [ "${3:-}" = log ] && log="$work/access.log"
    port=$(free_port)
    mkdir -p "$work/nginx-temp"
    cat > "$work/nginx.conf" << CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
    access_log $log;
    sendfile on;
    types { text/html html htm; image/png png; image/jpeg jpg jpeg; image/gif gif;
            image/svg+xml svg; text/css css; }
    client_body_temp_path $work/nginx-temp/body;
    proxy_temp_path $work/nginx-temp/proxy;
    fastcgi_temp_path $work/nginx-temp/fastcgi;
    uwsgi_temp_path $work/nginx-temp/uwsgi;
    scgi_temp_path $work/nginx-temp/scgi;
    server {
        listen 127.0.0.1:$port;
        root $root;
    }
}
CONF
    nginx -c "$work/nginx.conf" -p "$work"
}

# Runs a command with GNU time; appends "seconds kilobytes cpu-seconds" to the results file $1.
# $bench_work holds the run's scratch files.
measure() {
    local results=$1
    shift
    # The files of the run before are written out first, so they do not slow this one down.
    sync
    /usr/bin/time -o "$bench_work/time.txt" -f '%e %M %U %S' "$@" > /dev/null \
        2> "$bench_work/stderr.txt" || {
        cat "$bench_work/stderr.txt" >&2
        return 1
    }
    awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$bench_work/time.txt" >> "$results"
}

# The median of column $2 of file $1.
median() { sort -n -k"$2" "$1" | awk -v column="$2" '{ v[NR] = $column } END { print v[int((NR + 1) / 2)] }'; }

# A scratch folder, $work (also $bench_work), that nginx's workers can read: they drop root
# rights. At exit the server and the latency proxy started for it stop and it is removed.
make_bench_work() {
    work=$(mktemp -d)
    bench_work=$work
    chmod 755 "$work"
    trap remove_bench_work EXIT
}

remove_bench_work() {
    [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2> /dev/null || true
    [ -n "${proxy_pid:-}" ] && kill "$proxy_pid" 2> /dev/null || true
    rm -rf "$work"
}

# The latency proxy from beside the project in front of port $1, adding a round trip of $2 ms;
# sets $proxy_port and $proxy_pid.
start_latency_proxy() {
    local tool
    tool=$(cd ../shared/tools 2> /dev/null && pwd)/latency-proxy.py
    [ -f "$tool" ] || { echo "latency-proxy.py not found beside the project" >&2; exit 1; }
    proxy_port=$(free_port)
    python3 "$tool" "$proxy_port" "$1" "$2" 86400 &
    proxy_pid=$!
}

# Names and contents of the files in a folder, one line each.
folder_digest() {
    (cd "$1" && find . -type f ! -name '.zelmora-journal*' -print0 | sort -z | xargs -0 sha256sum)
}
