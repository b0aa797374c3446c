#!/usr/bin/env python3
"""Figures of `sonvexa send` and `sonvexa receive` on loopback (not a test: it prints numbers):

  bench/rtp_bench.py BUILD_DIR [--drift SECONDS]

- latency from the writer's write of a block to the return of the read of the receiver's stream
  that brings its first point: median and p99, at --latency 5 and the default;
- CPU of the sender and the receiver for 48 kHz stereo L24, 1 ms packets, as a share of one core,
  beside gst-launch-1.0 doing the same (audiotestsrc ! rtpL24pay ! udpsink and udpsrc !
  rtpjitterbuffer ! rtpL24depay ! fakesink) in the same run;
- with --drift: a writer 100 ppm fast for SECONDS (600 for the note), and how far the reader of
  the receiver's stream and the sender stay behind, sampled every second.
Run it under scripts/private-shm (scripts/bench-rtp does)."""
import json
import os
import resource
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1])
SONVEXA = os.path.join(BUILD, "sonvexa")
PEER = os.path.join(BUILD, "rtp_peer")
LIB = os.path.join(BUILD, "in_Sonvexa.so")
DRIFT = float(sys.argv[sys.argv.index("--drift") + 1]) if "--drift" in sys.argv else 0
TMP = tempfile.mkdtemp(prefix="sonvexa-rtp-bench-")
os.environ["XDG_CONFIG_HOME"] = TMP
RATE = 48000


def path(n):
    return os.path.join(TMP, n)


def start(argv, name):
    p = subprocess.Popen(argv, stdout=open(path(name + ".log"), "w"), stderr=subprocess.STDOUT,
                         start_new_session=True)
    p.log = path(name + ".log")
    return p


def cpu_of(p, timeout=None):
    """Waits for p; its user + system CPU seconds."""
    _, status, ru = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return ru.ru_utime + ru.ru_stime


def await_file(f, timeout=20):
    end = time.time() + timeout
    while not os.path.exists(f) and time.time() < end:
        time.sleep(0.01)
    return os.path.exists(f)


def wait_for_reader(stream, name):
    for _ in range(400):
        r = subprocess.run([SONVEXA, "list", "--json"], stdout=subprocess.PIPE, text=True)
        for s in json.loads(r.stdout)["streams"] if r.returncode == 0 else []:
            if s["stream_id"] == stream and any(x["name"] == name for x in s["readers"]):
                return
        time.sleep(0.05)
    raise SystemExit("no reader " + name)


def receiver(stream, *extra):
    pf = path(stream + ".port")
    p = start([SONVEXA, "receive", "127.0.0.1:0", stream, "--port-file", pf, *extra], "recv-" + stream)
    await_file(pf)
    return p, int(open(pf).read())


def times(f):
    out = {}
    for line in open(f):
        k, t = line.split()
        out[int(k)] = float(t)
    return out


def latency(latency_ms, seconds=10, block=480):
    a, b = "Alat%s" % latency_ms, "Blat%s" % latency_ms
    extra = ["--latency", str(latency_ms)] if latency_ms is not None else []
    points = int(seconds * RATE)
    recv, port = receiver(b, "--seconds", str(seconds), *extra)
    rd = start([PEER, "read", LIB, b, str(points), str(block), path(b), path(b + ".ready")], "read-" + b)
    await_file(path(b + ".ready"))
    snd = start([SONVEXA, "send", a, "--to", "127.0.0.1:%d" % port, "--wait"], "send-" + a)
    wait_for_reader(a, "sonvexa send")
    w = start([PEER, "write", LIB, a, str(seconds), str(block), "grid", "0", path(a + ".times")], "write-" + a)
    w.wait()
    rd.wait()
    recv.wait()
    snd.wait()
    wrote, read = times(path(a + ".times")), times(path(b + ".times"))
    lat = sorted((read[k] - wrote[k]) * 1000 for k in read if k in wrote and k >= RATE)  # after 1 s
    med = statistics.median(lat)
    p99 = lat[int(len(lat) * 0.99) - 1]
    print("latency write -> receiver's reader, --latency %s, blocks of %d points: median %.2f ms, "
          "p99 %.2f ms (%d blocks)" % (latency_ms if latency_ms is not None else "20 (default)", block,
                                       med, p99, len(lat)), flush=True)


def cpu(seconds=20):
    a, b = "Acpu", "Bcpu"
    recv, port = receiver(b, "--seconds", str(seconds))
    snd = start([SONVEXA, "send", a, "--to", "127.0.0.1:%d" % port, "--wait", "--seconds", str(seconds)], "send-cpu")
    wait_for_reader(a, "sonvexa send")
    w = start([SONVEXA, "tone", a, "--seconds", str(seconds + 1), "--block", "480"], "tone-cpu")
    # GStreamer doing the same job at the same time: a live 48 kHz stereo S24BE source in 1 ms
    # buffers, payloaded into 1 ms packets, and a receiver of them.
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    gport = s.getsockname()[1]
    s.close()
    caps = "application/x-rtp,media=audio,clock-rate=48000,encoding-name=L24,channels=2,payload=96"
    grecv = start(["gst-launch-1.0", "-q", "udpsrc", "address=127.0.0.1", "port=%d" % gport,
                   "caps=" + caps, "!", "rtpjitterbuffer", "latency=20", "!", "rtpL24depay", "!",
                   "fakesink", "sync=false"], "gst-recv")
    time.sleep(0.5)
    gsend = start(["gst-launch-1.0", "-q", "audiotestsrc", "is-live=true", "samplesperbuffer=48",
                   "num-buffers=%d" % (seconds * 1000), "!",
                   "audio/x-raw,format=S24BE,rate=48000,channels=2", "!", "rtpL24pay",
                   "min-ptime=1000000", "max-ptime=1000000", "!", "udpsink", "host=127.0.0.1",
                   "port=%d" % gport], "gst-send")
    c_send = cpu_of(snd)
    c_recv = cpu_of(recv)
    c_gsend = cpu_of(gsend)
    os.killpg(grecv.pid, signal.SIGINT)
    c_grecv = cpu_of(grecv)
    cpu_of(w)
    print("CPU for 48 kHz stereo L24, 1 ms packets, %d s (share of one core): sonvexa send %.1f %%, "
          "sonvexa receive %.1f %%; gst-launch-1.0 sender %.1f %%, receiver %.1f %% (GStreamer's "
          "sender includes making its test signal)" % (
              seconds, 100 * c_send / seconds, 100 * c_recv / seconds, 100 * c_gsend / seconds,
              100 * c_grecv / seconds), flush=True)


def drift(seconds):
    a, b = "Adrift", "Bdrift"
    points = int(seconds * RATE * 1.0001)
    recv, port = receiver(b, "--idle", "3")
    rd = start([PEER, "read", LIB, b, str(points), "480", path(b), path(b + ".ready"), str(seconds + 60)], "read-drift")
    await_file(path(b + ".ready"))
    snd = start([SONVEXA, "send", a, "--to", "127.0.0.1:%d" % port, "--wait"], "send-drift")
    wait_for_reader(a, "sonvexa send")
    w = start([PEER, "write", LIB, a, str(seconds * 1.0001), "480", "grid", "100"], "write-drift")
    behind_b, behind_a = [], []
    t0 = time.time()
    while w.poll() is None:
        r = subprocess.run([SONVEXA, "list", "--json"], stdout=subprocess.PIPE, text=True)
        if r.returncode == 0:
            for s in json.loads(r.stdout)["streams"]:
                for x in s["readers"]:
                    if s["stream_id"] == b and x["behind"] >= 0:
                        behind_b.append((time.time() - t0, x["behind"]))
                    if s["stream_id"] == a and x["name"] == "sonvexa send" and x["behind"] >= 0:
                        behind_a.append((time.time() - t0, x["behind"]))
        time.sleep(1)
    took = time.time() - t0
    snd.wait()
    recv.wait()
    rd.wait()
    tail = open(recv.log).read().strip().splitlines()[-1]
    def span(v, lo, hi):
        s = [x for t, x in v if lo <= t < hi]
        return (max(s) if s else -1)
    print("drift: writer 100 ppm fast, %.0f s (%d points in %.1f s of wall time): the receiver's "
          "reader at most %d points behind in the first minute, %d in the last; the sender at most "
          "%d / %d; receiver: %s" % (seconds, points, took, span(behind_b, 0, 60),
                                    span(behind_b, took - 60, took + 1), span(behind_a, 0, 60),
                                    span(behind_a, took - 60, took + 1), tail), flush=True)


if DRIFT:
    drift(DRIFT)
else:
    latency(5)
    latency(None)
    cpu()
