#!/usr/bin/env python3
# The store's write-ahead log while a backup is made beside a process that writes: the store
# is filled with SIZE megabytes or so of indexed rows, a writer process commits 64 KiB rows (and removes older
# ones, so the store keeps its size) RATE times a second (0: as fast as it can) with the program's own log settings
# (the 16 MiB journal size limit, SQLite's automatic checkpoints), and `tovik-invoke
# create_local_backup` makes a backup meanwhile. The log's size is sampled every 20 ms from
# the backup's start to its end; the figures are the backup's time, the largest log seen,
# how many samples were over 16 MiB, and the writer's commits during the backup.
#
#   bench/backup_log_bench.py [TOOL [SIZE_MB [RATE [WRITER_CPU]]]]
#
# TOOL is tovik-invoke (build/tools/tovik-invoke), SIZE_MB the store's size (400), RATE the
# writer's commits a second (50, about 3 MiB/s, as busy tasks write; 0 for a writer that
# writes as fast as it can), WRITER_CPU a core to pin the writer to (none).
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
rate = float(sys.argv[3]) if len(sys.argv) > 3 else 50.0
writer_cpu = sys.argv[4] if len(sys.argv) > 4 else None

home = tempfile.mkdtemp(prefix="tovik-backup-log-")
env = dict(os.environ, XDG_DATA_HOME=os.path.join(home, "data"), XDG_STATE_HOME=os.path.join(home, "state"))
data_dir = os.path.join(home, "data", "app.tovik.desktop")
store = os.path.join(data_dir, "tovik.sqlite")
wal = store + "-wal"

subprocess.run([tool, "list_workers", "{}"], env=env, check=True, stdout=subprocess.DEVNULL)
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
filler.execute("PRAGMA wal_checkpoint(TRUNCATE)")
filler.close()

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

samples = []
done = threading.Event()


def sample():
    while not done.is_set():
        try:
            samples.append(os.path.getsize(wal))
        except OSError:
            samples.append(0)
        time.sleep(0.02)


def commits():
    try:
        return int(open(os.path.join(home, "commits")).read() or 0)
    except (OSError, ValueError):
        return 0


sampler = threading.Thread(target=sample)
sampler.start()
commits_before = commits()
began = time.monotonic()
made = subprocess.run([tool, "create_local_backup", "{}"], env=env, capture_output=True, text=True)
seconds = time.monotonic() - began
commits_during = commits() - commits_before
done.set()
sampler.join()
open(stop_writer, "w").close()
writer.wait()

limit = 16 * 1024 * 1024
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
subprocess.run(["rm", "-rf", home])
