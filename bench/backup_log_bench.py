#!/usr/bin/env python3
# The store's write-ahead log while a backup is made beside processes that write. The store is
# filled with SIZE megabytes or so of indexed rows; the log's size is sampled every 20 ms from
# each backup's start to its end. Two kinds of writers:
#
#   bench/backup_log_bench.py [TOOL [SIZE_MB [RATE [WRITER_CPU]]]]
#
# another program's writer, which takes none of Tovik's writers' turns: it commits 64 KiB rows
# (and removes older ones, so the store keeps its size) RATE times a second (50, about 3 MiB/s,
# as busy tasks write; 0: as fast as it can) with the program's own log settings (the 16 MiB
# journal size limit, SQLite's automatic checkpoints), pinned to the core WRITER_CPU (none),
# and `tovik-invoke create_local_backup` makes one backup meanwhile. The figures are the
# backup's time, the largest log seen, how many samples were over 16 MiB, and the writer's
# commits during the backup.
#
#   bench/backup_log_bench.py TOOL SIZE_MB tovik WRITERS [TRIES]
#
# Tovik's own steady writers: WRITERS tool loops (4) each carry live runs of a task of their
# own one after another (`start_live_worker`, 150 steps passing 1,000 items on, each step in
# transactions of its own, as tasks write all day), and one more loop saves a task again and
# again (`save_worker`). A backup is made first with nothing else running, then TRIES times
# (4) beside the loops. The figures are the quiet backup's time; how many backups beside the
# writers were made, their times and the largest log seen; the slowest made beside them over
# the quiet one; each loop's calls; the refusals.
#
# TOOL is tovik-invoke (build/tools/tovik-invoke), SIZE_MB the store's size (400).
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
tovik_writers = len(sys.argv) > 3 and sys.argv[3] == "tovik"
if tovik_writers:
    writers = int(sys.argv[4]) if len(sys.argv) > 4 else 4
    tries = int(sys.argv[5]) if len(sys.argv) > 5 else 4
else:
    rate = float(sys.argv[3]) if len(sys.argv) > 3 else 50.0
    writer_cpu = sys.argv[4] if len(sys.argv) > 4 else None

home = tempfile.mkdtemp(prefix="tovik-backup-log-")
env = dict(os.environ, XDG_DATA_HOME=os.path.join(home, "data"), XDG_STATE_HOME=os.path.join(home, "state"),
           XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"), HOME=home)
data_dir = os.path.join(home, "data", "app.tovik.desktop")
store = os.path.join(data_dir, "tovik.sqlite")
wal = store + "-wal"
limit = 16 * 1024 * 1024


def invoke(command, arguments="{}"):
    return subprocess.run([tool, command, arguments], env=env, capture_output=True, text=True)


def sampled_backup():
    """A backup with the log sampled meanwhile: its answer, its time and the samples."""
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
    return made, seconds, samples


invoke("list_workers")
filler = sqlite3.connect(store)
filler.execute("CREATE TABLE IF NOT EXISTS bench_filler(id INTEGER PRIMARY KEY, body BLOB NOT NULL)")
# Rows of about 250 bytes with an index on a random key, as runs, steps and results are:
# a copy that rebuilds the tables and indexes (VACUUM INTO) takes long over them.
filler.execute("CREATE TABLE IF NOT EXISTS bench_rows(id INTEGER PRIMARY KEY, k TEXT NOT NULL, v TEXT NOT NULL)")
filler.execute("CREATE INDEX IF NOT EXISTS bench_rows_k ON bench_rows(k)")
with filler:
    filler.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                   "INSERT INTO bench_rows(k, v) SELECT hex(randomblob(16)), hex(randomblob(100)) FROM n",
                   (size_mb * 3000,))
    if tovik_writers:
        items = ",".join('{"title":"Item %d"}' % i for i in range(1000))
        for w in range(writers):
            worker = "writer-%d" % w
            filler.execute("INSERT INTO workers(id,name,purpose,status,created_at,updated_at) "
                           "VALUES(?1,'Writer','Writes all day','active',1,1)", (worker,))
            for position in range(150):
                step_type, settings = ("create_items", '{"items":[%s]}' % items) if position == 0 else \
                    ("limit_items", '{"maximum":1000}')
                filler.execute("INSERT INTO worker_steps(id,worker_id,position,step_type,label,config_json,"
                               "is_enabled,created_at,updated_at) VALUES(?1,?2,?3,?4,?5,?6,1,1,1)",
                               ("%s-%d" % (worker, position), worker, position, step_type, "Step %d" % position,
                                settings))
filler.execute("PRAGMA wal_checkpoint(TRUNCATE)")
filler.close()


def beside_another_programs_writer():
    stop_writer = os.path.join(home, "stop-writer")
    writer_code = f"""
import os, sqlite3, time
pause = {1.0 / rate if rate > 0 else 0.0!r}
db = sqlite3.connect({store!r}, timeout=5, isolation_level=None)
db.execute("PRAGMA journal_size_limit = 16777216")
commits = 0
while not os.path.exists({stop_writer!r}):
    db.execute("BEGIN IMMEDIATE")
    db.execute("INSERT INTO bench_filler(body) VALUES(randomblob(65536))")
    db.execute("DELETE FROM bench_filler WHERE id = (SELECT min(id) FROM bench_filler) AND "
               "(SELECT count(*) FROM bench_filler) > {size_mb * 16}")
    db.execute("COMMIT")
    commits += 1
    if pause:
        time.sleep(pause)
    open({os.path.join(home, 'commits')!r}, 'w').write(str(commits))
"""
    writer_command = [sys.executable, "-c", writer_code]
    if writer_cpu is not None:
        writer_command = ["taskset", "-c", writer_cpu] + writer_command
    writer = subprocess.Popen(writer_command)
    time.sleep(1.0)

    def commits():
        try:
            return int(open(os.path.join(home, "commits")).read() or 0)
        except (OSError, ValueError):
            return 0

    commits_before = commits()
    made, seconds, samples = sampled_backup()
    commits_during = commits() - commits_before
    open(stop_writer, "w").close()
    writer.wait()

    answer = made.stdout.strip()
    ok = made.returncode == 0 and answer.startswith("{")
    print(json.dumps({
        "storeMB": size_mb,
        "writerCommitsPerSecond": rate,
        "backupSeconds": round(seconds, 2),
        "backupMade": ok,
        "largestLogMiB": round(max(samples) / 1048576, 1) if samples else 0,
        "samples": len(samples),
        "samplesOver16MiB": sum(1 for s in samples if s > limit),
        "writerCommitsDuringBackup": commits_during,
        "logMiBEvery100ms": [round(s / 1048576) for s in samples[::5]] if os.environ.get("SHOW_SAMPLES") else None,
    }))
    if not ok:
        print(made.stdout, made.stderr, file=sys.stderr)


def beside_tovik_writers():
    def backup():
        made, seconds, samples = sampled_backup()
        ok = made.returncode == 0 and made.stdout.strip().startswith("{")
        answer = made.stdout.strip().splitlines()[-1] if made.stdout.strip() else made.stderr.strip()
        return {"made": ok, "seconds": round(seconds, 2), "largestLogMiB": round(max(samples or [0]) / 1048576, 1),
                "answer": None if ok else answer}

    quiet = backup()
    invoke("delete_local_backup", json.dumps({"id": json.loads(invoke("list_local_backups").stdout)[0]["id"]}))
    save = json.dumps({"input": {"name": "Saved beside backups", "purpose": "Saves all day", "scheduleType": "manual",
                                 "steps": [{"stepType": "create_items", "label": "Make one",
                                            "configJson": '{"items":[{"title":"One"}]}'}]}})
    stop = threading.Event()
    calls = [0] * (writers + 1)

    def live_runs(w):
        while not stop.is_set():
            invoke("start_live_worker", json.dumps({"id": "writer-%d" % w}))
            calls[w] += 1

    def saves():
        while not stop.is_set():
            invoke("save_worker", save)
            calls[writers] += 1

    loops = [threading.Thread(target=live_runs, args=(w,)) for w in range(writers)] + [threading.Thread(target=saves)]
    for loop in loops:
        loop.start()
    time.sleep(3.0)
    beside = []
    for _ in range(tries):
        beside.append(backup())
        time.sleep(1.0)
    stop.set()
    for loop in loops:
        loop.join()
    made = [b for b in beside if b["made"]]
    print(json.dumps({
        "storeMB": size_mb,
        "writers": writers,
        "quietSeconds": quiet["seconds"],
        "madeBeside": "%d of %d" % (len(made), len(beside)),
        "besideSeconds": [b["seconds"] for b in beside],
        "besideLargestLogMiB": max(b["largestLogMiB"] for b in beside),
        "slowestMadeOverQuiet": round(max(b["seconds"] for b in made) / quiet["seconds"], 2) if made else None,
        "liveRunsAndSaves": calls,
        "refusals": sorted({b["answer"] for b in beside if b["answer"]}),
    }))


if tovik_writers:
    beside_tovik_writers()
else:
    beside_another_programs_writer()
subprocess.run(["rm", "-rf", home])
