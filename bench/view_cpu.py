#!/usr/bin/env python3
"""CPU of `sonvexa view` while `sonvexa tone` writes 48 kHz stereo: with no browser, with one
headless Chromium showing the stream, and with many event-stream clients at once; the share of
one core, from the process's user and system time over a fixed span.

  view_cpu.py SONVEXA [--seconds 20] [--clients 48]"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "tools"))
from cdp_page import open_page  # noqa: E402

args = sys.argv[1:]
SONVEXA = args[0]
SECONDS = float(args[args.index("--seconds") + 1]) if "--seconds" in args else 20.0
CLIENTS = int(args[args.index("--clients") + 1]) if "--clients" in args else 48
TMP = tempfile.mkdtemp(prefix="sonvexa-view-cpu-")
os.environ["XDG_CONFIG_HOME"] = TMP
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def share(pid, seconds):
    c0, t0 = cpu_seconds(pid), time.time()
    time.sleep(seconds)
    return (cpu_seconds(pid) - c0) / (time.time() - t0)


def drain(sock):
    """Reads an event stream and throws it away, like a browser that keeps up."""
    sock.setblocking(False)
    try:
        while sock.recv(1 << 16):
            pass
    except BlockingIOError:
        pass


procs = []
try:
    tone = subprocess.Popen([SONVEXA, "tone", "B1", "--freq", "1000"], stdout=subprocess.DEVNULL,
                            start_new_session=True)
    procs.append(tone)
    time.sleep(1)
    view = subprocess.Popen([SONVEXA, "view", "--port", "0"], stdout=subprocess.PIPE, text=True,
                            start_new_session=True)
    procs.append(view)
    port = int(re.search(r":(\d+)/", view.stdout.readline()).group(1))
    time.sleep(1)
    print("view, no browser:          %5.2f %% of one core" % (100 * share(view.pid, SECONDS)))
    page = open_page(shutil.which("chromium"), "http://127.0.0.1:%d/#stream=B1&fft=2048" % port, TMP)
    page.wait("svxView.panes.get('B1') && svxView.panes.get('B1').columns > 10", 30)
    print("view, one Chromium page:   %5.2f %% of one core (FFT 2048, 48 kHz stereo)" %
          (100 * share(view.pid, SECONDS)))
    page.close()
    socks = []
    for i in range(CLIENTS):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(b"GET /api/live?stream=B1&fft=2048 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        socks.append(s)
    c0, t0, end = cpu_seconds(view.pid), time.time(), time.time() + SECONDS
    while time.time() < end:
        for s in socks:
            drain(s)
        time.sleep(0.05)
    print("view, %d event streams:    %5.2f %% of one core" %
          (CLIENTS, 100 * (cpu_seconds(view.pid) - c0) / (time.time() - t0)))
    for s in socks:
        s.close()
finally:
    for p in procs:
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGINT)
            p.wait(timeout=30)
    shutil.rmtree(TMP, ignore_errors=True)
