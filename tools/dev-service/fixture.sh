#!/usr/bin/env bash
# Starts or stops a dev-service instance for a test run.
#   fixture.sh start DIR [PORT]
#                          start on PORT (default: a free one); DIR/base-url
#                          holds its base URL
#   fixture.sh stop DIR    stop the instance started for DIR
# The service's output goes to DIR/service.log. Its standard streams are
# detached from ours so that ctest does not wait for it.
set -euo pipefail
command=$1
dir=$2
port=${3:-0}
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$dir"

# A stopped service may linger as a zombie until its new parent reaps it.
alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}

stop() {
  if [ -f "$dir/pid" ]; then
    local pid
    pid=$(cat "$dir/pid")
    if kill "$pid" 2>/dev/null; then
      for _ in $(seq 50); do
        alive "$pid" || break
        sleep 0.1
      done
    fi
    rm -f "$dir/pid"
  fi
  rm -f "$dir/base-url"
}

case "$command" in
  start)
    stop
    if [ ! -d "$here/node_modules/ws" ]; then
      echo "dev-service: its npm packages are missing; run scripts/npm-ci" >&2
      exit 1
    fi
    setsid node "$here/server.js" --port "$port" --url-file "$dir/base-url" \
      </dev/null >"$dir/service.log" 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 100); do
      if [ -s "$dir/base-url" ] && curl -fs "$(cat "$dir/base-url")/healthz" >/dev/null 2>&1; then
        echo "dev-service: $(cat "$dir/base-url")"
        exit 0
      fi
      sleep 0.1
    done
    echo "dev-service did not start:" >&2
    cat "$dir/service.log" >&2
    stop
    exit 1
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: fixture.sh start|stop DIR" >&2
    exit 2
    ;;
esac
