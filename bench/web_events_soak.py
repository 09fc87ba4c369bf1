#!/usr/bin/env python3
"""64 browsers on the event stream for a minute, and the receiver's pace.

Plays a recording of a sky of AIRCRAFT aircraft with `aerovane-cli replay
--realtime --http` while CLIENTS clients read /api/events, and reports how
long the signal took to play against its length (a receiver held up by the
server would fall behind), the program's resident memory over the run, and
what the clients received.

  bench/web_events_soak.py --cli build/aerovane-cli --sky build/tests/aerovane-sky-frames
      [--clients 64] [--seconds 60] [--aircraft 100]
"""
import argparse
import os
import socket
import subprocess
import tempfile
import threading
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def client(port, stop, counts, index):
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=5)
        s.sendall(b"GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n")
        s.settimeout(1)
        got = 0
        events = 0
        while not stop.is_set():
            try:
                data = s.recv(65536)
            except socket.timeout:
                continue
            if not data:
                break
            got += len(data)
            events += data.count(b"event: aircraft")
        counts[index] = (got, events)
        s.close()
    except OSError as e:
        counts[index] = (0, 0, str(e))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cli", required=True)
    p.add_argument("--sky", required=True)
    p.add_argument("--clients", type=int, default=64)
    p.add_argument("--seconds", type=int, default=60)
    p.add_argument("--aircraft", type=int, default=100)
    args = p.parse_args()

    work = tempfile.mkdtemp(prefix="aerovane-soak-")
    frames = os.path.join(work, "sky.txt")
    recording = os.path.join(work, "sky.cu8")
    with open(frames, "w") as out:
        subprocess.run([args.sky, str(args.aircraft), str(args.seconds)], stdout=out, check=True)
    made = subprocess.run([args.cli, "synth", "--rate", str(args.aircraft * 3), "--out", recording, frames],
                          check=True, capture_output=True, text=True)
    signal_seconds = os.path.getsize(recording) / 2 / 2.4e6
    os.remove(frames)

    port = free_port()
    env = dict(os.environ, HOME=work, QT_QPA_PLATFORM="offscreen")
    started = time.time()
    replay = subprocess.Popen([args.cli, "replay", "--realtime", "--http", str(port), recording],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
    while "web map on" not in replay.stderr.readline():
        pass
    stop = threading.Event()
    counts = [None] * args.clients
    threads = [threading.Thread(target=client, args=(port, stop, counts, i)) for i in range(args.clients)]
    for t in threads:
        t.start()
    memory = []
    while replay.poll() is None:
        memory.append(rss_kib(replay.pid))
        time.sleep(2)
    wall = time.time() - started
    stop.set()
    for t in threads:
        t.join()
    os.remove(recording)
    os.rmdir(work)

    served = [c for c in counts if c and len(c) == 2 and c[1] > 0]
    events = sorted(c[1] for c in served)
    print("signal %.1f s played in %.1f s of wall time (%.3f), %d of %d clients served, events per client %d..%d"
          % (signal_seconds, wall, wall / signal_seconds, len(served), args.clients, events[0] if events else 0,
             events[-1] if events else 0))
    print("resident memory: first %d KiB, after 10 s %d KiB, last %d KiB, most %d KiB"
          % (memory[0], memory[min(5, len(memory) - 1)], memory[-1], max(memory)))


if __name__ == "__main__":
    main()
