#!/usr/bin/env python3
# Backups a person asks for beside Tovik's own steady writers: the store is filled with SIZE
# megabytes or so of indexed rows (as bench/backup_log_bench.py fills it), then WRITERS tool
# loops each carry live runs of a task of their own one after another (`tovik-invoke
# start_live_worker`, 150 steps passing 1,000 items on, each step in transactions of its own,
# as busy tasks write all day) and one more loop saves a task again and again
# (`save_worker`). A backup (`tovik-invoke create_local_backup`) is made first with nothing
# else running, then TRIES times beside the loops. The store's log is sampled every 20 ms
# during each backup.
# The figures: the quiet backup's time; for each backup beside the writers whether it was
# made, its time and the largest log seen; the writers' commits during the backups.
#
#   bench/backup_beside_writers_bench.py [TOOL [SIZE_MB [WRITERS [TRIES]]]]
#
# TOOL is tovik-invoke (build/tools/tovik-invoke), SIZE_MB the store's size (400), WRITERS the
# live-run loops (4), TRIES the backups beside them (4).
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

tool = sys.argv[1] if len(sys.argv) > 1 else "build/tools/tovik-invoke"
size_mb = int(sys.argv[2]) if len(sys.argv) > 2 else 400
writers = int(sys.argv[3]) if len(sys.argv) > 3 else 4
tries = int(sys.argv[4]) if len(sys.argv) > 4 else 4

home = tempfile.mkdtemp(prefix="tovik-backup-writers-")
env = dict(os.environ, XDG_DATA_HOME=os.path.join(home, "data"), XDG_STATE_HOME=os.path.join(home, "state"),
           XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"), HOME=home)
data_dir = os.path.join(home, "data", "app.tovik.desktop")
store = os.path.join(data_dir, "tovik.sqlite")
wal = store + "-wal"


def invoke(command, arguments="{}"):
    return subprocess.run([tool, command, arguments], env=env, capture_output=True, text=True)


invoke("list_workers")
filler = sqlite3.connect(store)
filler.execute("CREATE TABLE IF NOT EXISTS bench_rows(id INTEGER PRIMARY KEY, k TEXT NOT NULL, v TEXT NOT NULL)")
filler.execute("CREATE INDEX IF NOT EXISTS bench_rows_k ON bench_rows(k)")
items = ",".join('{"title":"Item %d"}' % i for i in range(1000))
with filler:
    filler.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                   "INSERT INTO bench_rows(k, v) SELECT hex(randomblob(16)), hex(randomblob(100)) FROM n",
                   (size_mb * 3000,))
    for w in range(writers):
        worker = "writer-%d" % w
        filler.execute("INSERT INTO workers(id,name,purpose,status,created_at,updated_at) "
                       "VALUES(?1,'Writer','Writes all day','active',1,1)", (worker,))
        for position in range(150):
            step_type, settings = ("create_items", '{"items":[%s]}' % items) if position == 0 else \
                ("limit_items", '{"maximum":1000}')
            filler.execute("INSERT INTO worker_steps(id,worker_id,position,step_type,label,config_json,is_enabled,"
                           "created_at,updated_at) VALUES(?1,?2,?3,?4,?5,?6,1,1,1)",
                           ("%s-%d" % (worker, position), worker, position, step_type, "Step %d" % position,
                            settings))
filler.execute("PRAGMA wal_checkpoint(TRUNCATE)")
filler.close()

save = json.dumps({"input": {"name": "Saved beside backups", "purpose": "Saves all day", "scheduleType": "manual",
                             "steps": [{"stepType": "create_items", "label": "Make one",
                                        "configJson": '{"items":[{"title":"One"}]}'}]}})


def sampled_backup():
    samples = []
    done = threading.Event()

    def sample():
        while not done.is_set():
            try:
                samples.append(os.path.getsize(wal))
            except OSError:
                samples.append(0)
            time.sleep(0.02)

    sampler = threading.Thread(target=sample)
    sampler.start()
    began = time.monotonic()
    made = invoke("create_local_backup")
    seconds = time.monotonic() - began
    done.set()
    sampler.join()
    ok = made.returncode == 0 and made.stdout.strip().startswith("{")
    answer = made.stdout.strip().splitlines()[-1] if made.stdout.strip() else made.stderr.strip()
    return {"made": ok, "seconds": round(seconds, 2), "largestLogMiB": round(max(samples or [0]) / 1048576, 1),
            "answer": None if ok else answer,
            "logMiBEvery200ms": [round(s / 1048576) for s in samples[::10]] if os.environ.get("SHOW_SAMPLES") else None}


quiet = sampled_backup()
invoke("delete_local_backup", json.dumps({"id": json.loads(invoke("list_local_backups").stdout)[0]["id"]}))

stop = threading.Event()
runs = [0] * (writers + 1)


def live_runs(w):
    while not stop.is_set():
        invoke("start_live_worker", json.dumps({"id": "writer-%d" % w}))
        runs[w] += 1


def saves():
    while not stop.is_set():
        invoke("save_worker", save)
        runs[writers] += 1


loops = [threading.Thread(target=live_runs, args=(w,)) for w in range(writers)] + [threading.Thread(target=saves)]
for loop in loops:
    loop.start()
time.sleep(3.0)
beside = []
for _ in range(tries):
    beside.append(sampled_backup())
    time.sleep(1.0)
stop.set()
for loop in loops:
    loop.join()

made = [b for b in beside if b["made"]]
print(json.dumps({
    "storeMB": size_mb,
    "writers": writers,
    "quietSeconds": quiet["seconds"],
    "quietLargestLogMiB": quiet["largestLogMiB"],
    "madeBeside": "%d of %d" % (len(made), len(beside)),
    "besideSeconds": [b["seconds"] for b in beside],
    "besideLargestLogMiB": max(b["largestLogMiB"] for b in beside),
    "slowestMadeOverQuiet": round(max(b["seconds"] for b in made) / quiet["seconds"], 2) if made else None,
    "liveRunsAndSaves": runs,
    "refusals": sorted({b["answer"] for b in beside if b["answer"]}),
    "logMiBEvery200ms": [b["logMiBEvery200ms"] for b in beside] if os.environ.get("SHOW_SAMPLES") else None,
}))
subprocess.run(["rm", "-rf", home])
