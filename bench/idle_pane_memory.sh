#!/bin/bash
# The window's memory once it is idle after many browser tasks have each run once: the
# summed PSS (from /proc/PID/smaps_rollup) of the program and every process it started
# (WebKit's web and network processes), and how many processes that is.
#
#   xvfb-run -a bench/idle_pane_memory.sh [PROGRAM [TOOL [TASKS]]]
#
# PROGRAM is the desktop program (build/src/tovik), TOOL its tovik-invoke
# (build/tools/tovik-invoke), TASKS how many tasks run (40). Each task opens one page of a
# site served on the loopback interface; all are due at once, so the window's scheduler
# starts them over its first ticks. The figure is read once every run has ended and two
# scheduler ticks have passed since.
set -euo pipefail
PROGRAM=${1:-build/src/tovik}
TOOL=${2:-build/tools/tovik-invoke}
TASKS=${3:-40}
HOME_DIR=$(mktemp -d /tmp/tovik-idle-panes.XXXXXX)
SITE_DIR="$HOME_DIR/site"
mkdir -p "$SITE_DIR"
for i in $(seq 1 "$TASKS"); do
    printf '<!doctype html><title>Page %s</title><p>Page %s</p>\n' "$i" "$i" >"$SITE_DIR/page$i.html"
done
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server "$PORT" --bind 127.0.0.1 --directory "$SITE_DIR" >/dev/null 2>&1 &
SERVER=$!
export XDG_DATA_HOME="$HOME_DIR/data" XDG_STATE_HOME="$HOME_DIR/state" HOME="$HOME_DIR"
cleanup() {
    kill "$SERVER" 2>/dev/null || true
    [ -n "${WINDOW:-}" ] && kill -TERM "$WINDOW" 2>/dev/null && wait "$WINDOW" 2>/dev/null || true
    rm -rf "$HOME_DIR"
}
trap cleanup EXIT
"$TOOL" list_workers >/dev/null
STORE="$XDG_DATA_HOME/app.tovik.desktop/tovik.sqlite"
python3 - "$STORE" "$TASKS" "$PORT" <<'PY'
import json, sqlite3, sys, time
store, tasks, port = sys.argv[1], int(sys.argv[2]), sys.argv[3]
db = sqlite3.connect(store)
due = int(time.time() * 1000) - 60000
for i in range(1, tasks + 1):
    worker = f"task_{i}"
    db.execute("INSERT INTO workers (id,name,purpose,status,created_at,updated_at,schedule_type,schedule_config,"
               "next_run_at) VALUES (?,?,'Read a page','active',1,1,'hourly','{}',?)", (worker, f"Reader {i}", due))
    db.execute("INSERT INTO worker_steps (id,worker_id,position,step_type,label,config_json,is_enabled,created_at,"
               "updated_at) VALUES (?,?,0,'open_page','Open the page',?,1,1,1)",
               (f"{worker}_open", worker, json.dumps({"url": f"http://127.0.0.1:{port}/page{i}.html"})))
db.commit()
PY
"$PROGRAM" >"$HOME_DIR/out" 2>"$HOME_DIR/err" &
WINDOW=$!
ended() {
    python3 - "$STORE" <<'PY'
import sqlite3, sys
db = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True, timeout=5)
print(db.execute("SELECT COUNT(*) FROM worker_runs WHERE status IN ('completed','failed','cancelled')").fetchone()[0],
      db.execute("SELECT COUNT(*) FROM worker_runs WHERE status='completed'").fetchone()[0])
PY
}
for _ in $(seq 1 900); do
    read -r done completed < <(ended)
    [ "$done" -ge "$TASKS" ] && break
    sleep 1
done
sleep 35
descendants() {
    local parent=$1
    echo "$parent"
    for child in $(ps -o pid= --ppid "$parent"); do descendants "$child"; done
}
total=0
count=0
for pid in $(descendants "$WINDOW"); do
    pss=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${pss:-0}))
    count=$((count + 1))
done
echo "tasks run: $done of $TASKS ($completed completed)"
echo "processes: $count (the program and what it started)"
echo "summed PSS: $((total / 1024)) MiB"
