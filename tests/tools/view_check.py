#!/usr/bin/env python3
"""`sonvexa view` against the real library and real writers (`sonvexa tone`): its answers to a
client of its own (JSON lists, the event stream, bad requests, browsers that leave, many at once, a
port in use), then the page in headless Chromium, driven over the DevTools protocol, with the
spectrogram checked for the tone's line from the canvas pixels and the page's own data.

  view_check.py SONVEXA [--wine] [--chromium PATH] [--screenshot FILE]

With --wine, SONVEXA is a Windows program run by wine in the current WINEPREFIX, and the same
requests come from this native client over loopback; the browser part runs natively only."""
import base64
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

args = sys.argv[1:]
SONVEXA = args[0]
WINE = "--wine" in args
CHROMIUM = args[args.index("--chromium") + 1] if "--chromium" in args else shutil.which("chromium")
SCREENSHOT = args[args.index("--screenshot") + 1] if "--screenshot" in args else None
TMP = tempfile.mkdtemp(prefix="sonvexa-view-")
failures = []
os.environ["XDG_CONFIG_HOME"] = TMP
os.environ.setdefault("WINEDEBUG", "-all")
if WINE and not os.environ.get("WINEPREFIX"):
    os.environ["WINEPREFIX"] = os.path.join(TMP, "prefix")
# Under Wine every start is slow; the checks wait longer, not differently.
SLOW = 4 if WINE else 1


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return ok


# Under Wine through scripts/wine-retry, which starts the program again when Wine could not start
# it at all (a busy machine).
WINE_RETRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "wine-retry")


def cmd(*a):
    return ([WINE_RETRY, SONVEXA] if WINE else [SONVEXA]) + list(a)


def start(*a):
    return subprocess.Popen(cmd(*a), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            start_new_session=True)


def stop(p, timeout=30):
    if p.poll() is None:
        os.killpg(p.pid, signal.SIGINT)
    try:
        out, _ = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, _ = p.communicate()
        check(False, "%s did not end after Ctrl+C" % p.args)
    return p.returncode, out


def run(*a, timeout=60):
    r = subprocess.run(cmd(*a), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       timeout=timeout)
    return r.returncode, r.stdout


def readers(stream):
    code, out = run("list", "--json")
    for s in json.loads(out)["streams"] if code == 0 else []:
        if s["stream_id"] == stream:
            return [r["name"] for r in s["readers"]]
    return []


def wait_for(what, cond, timeout):
    end = time.time() + timeout * SLOW
    while time.time() < end:
        if cond():
            return True
        time.sleep(0.1)
    return check(False, what)


def view_slots(stream):
    return [n for n in readers(stream) if n.startswith("sonvexa view")]


# ---- HTTP -------------------------------------------------------------------------------------
BASE = None


def get(path, headers=None, method="GET"):
    """(status, body) of a plain request."""
    req = urllib.request.Request(BASE + path, headers=headers or {}, method=method)
    try:
        with urllib.request.urlopen(req, timeout=20 * SLOW) as r:
            return r.status, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


def raw(data, timeout=10):
    """What the server answers to `data` sent as it is."""
    with socket.create_connection(("127.0.0.1", PORT), timeout=timeout * SLOW) as s:
        s.sendall(data)
        out = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                out += chunk
        except socket.timeout:
            pass
    return out.decode(errors="replace")


class Live:
    """An event-stream client on a socket of its own: events as (name, JSON) pairs."""

    def __init__(self, query):
        self.sock = socket.create_connection(("127.0.0.1", PORT), timeout=20 * SLOW)
        self.sock.sendall(("GET /api/live?%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                           "Accept: text/event-stream\r\n\r\n" % (query, PORT)).encode())
        self.buf = b""
        head = self._until(b"\r\n\r\n")
        self.status = int(head.split(b" ", 2)[1]) if head else 0
        self.head = head.decode(errors="replace")
        self.text = ""  # de-chunked body not yet parsed into events

    def _until(self, mark):
        while mark not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                return b""
            self.buf += chunk
        i = self.buf.index(mark) + len(mark)
        out, self.buf = self.buf[:i], self.buf[i:]
        return out

    def body_text(self):
        """The rest of a plain (Content-Length) answer."""
        m = re.search(r"Content-Length: (\d+)", self.head, re.I)
        n = int(m.group(1)) if m else 0
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                break
            self.buf += chunk
        return self.buf[:n].decode()

    def event(self):
        while "\n\n" not in self.text:
            size_line = self._until(b"\r\n")
            if not size_line:
                return None
            size = int(size_line.strip(), 16)
            while len(self.buf) < size + 2:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return None
                self.buf += chunk
            self.text += self.buf[:size].decode()
            self.buf = self.buf[size + 2:]
            if size == 0:
                return None
        block, self.text = self.text.split("\n\n", 1)
        name, data = "message", []
        for line in block.split("\n"):
            if line.startswith("event: "):
                name = line[7:]
            elif line.startswith("data: "):
                data.append(line[6:])
        if not data:
            return self.event()  # a comment or the retry line
        return name, json.loads("\n".join(data))

    def frames(self, count, timeout=20):
        out, end = [], time.time() + timeout * SLOW
        while len(out) < count and time.time() < end:
            e = self.event()
            if e is None:
                break
            if e[0] == "frame":
                out.append(e[1])
        return out

    def close(self, abort=False):
        if abort:  # a reset, as from a browser that was killed
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        self.sock.close()


def peak_hz(frame, column):
    db = base64.b64decode(column["db"])  # half-dB steps below full scale: smaller is louder
    k = min(range(1, len(db)), key=lambda i: db[i])
    return k * frame["rate"] / frame["fft"]


# ---- The run ----------------------------------------------------------------------------------
procs = []
try:
    def listed(sid):
        code, out = run("list", "--json")
        return code == 0 and any(x["stream_id"] == sid for x in json.loads(out)["streams"])

    # One writer after the other: each is listed before the next starts.
    tone1 = start("tone", "T1", "--freq", "1000")
    procs.append(tone1)
    wait_for("T1 is written", lambda: listed("T1") or tone1.poll() is not None, 30)
    # Under Wine the prefix's INI file outlives this test, and entries keep their last rate and
    # channel count: the run's later tests expect the defaults there.
    RATE2, CH2 = (48000, 2) if WINE else (8000, 1)
    tone2 = start("tone", "T2", "--freq", "3000", "--rate", str(RATE2), "--channels", str(CH2))
    procs.append(tone2)
    wait_for("T2 is written", lambda: listed("T2") or tone2.poll() is not None, 30)
    for p in (tone1, tone2):
        if not check(p.poll() is None and listed("T1") and listed("T2"), "both tones write"):
            print(stop(p)[1], flush=True)
            raise SystemExit(1)
    view = start("view", "--port", "0")
    procs.append(view)
    line = view.stdout.readline()
    m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
    if not check(m is not None, "view prints its address: %r" % line):
        raise SystemExit(1)
    PORT = int(m.group(1))
    BASE = "http://127.0.0.1:%d" % PORT

    # The lists: what `list --json` and `events --json` print.
    status, body = get("/api/streams")
    streams = json.loads(body)
    check(status == 200 and streams["table"], "/api/streams answers")
    ids = {s["stream_id"]: s for s in streams["streams"]}
    check("T1" in ids and ids["T1"]["sample_rate"] == 48000 and ids["T1"]["channels"] == 2 and
          ids["T2"]["channels"] == CH2 and ids["T1"]["writer_open"], "/api/streams: %s" % body)
    check(set(streams) == set(json.loads(run("list", "--json")[1])), "same keys as list --json")
    status, body = get("/api/events")
    check(status == 200 and any("T1" in e["text"] for e in json.loads(body)["events"]),
          "/api/events has the stream's creation: %s" % body[:300])
    check(get("/")[0] == 200 and "view.js" in get("/")[1] and get("/view.js")[0] == 200,
          "the page and its script")

    # Bad requests: a clear answer each, and no slot taken.
    for path, want, what in [
        ("/api/live?stream=NOPE", 404, "no stream \"NOPE\""),
        ("/api/live?stream=T1&fft=1000", 400, "power of two"),
        ("/api/live?stream=T1&fft=x", 400, "power of two"),
        ("/api/live?" + "&".join("stream=T%d" % i for i in range(9)), 400, "at most"),
        ("/nothing/here", 404, "nothing at"),
    ]:
        status, body = get(path)
        check(status == want and what in json.loads(body)["error"],
              "%s: %d %s (want %d, %r)" % (path, status, body, want, what))
    status, body = get("/api/streams", method="POST")
    check(status == 405 and "only GET" in body, "POST: %d %s" % (status, body))
    status, body = get("/api/streams", headers={"Host": "attacker.example:80"})
    check(status == 403, "a foreign Host name is refused: %d" % status)
    for data in [b"GARBAGE\r\n\r\n", b"GET /api/streams HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " + b"b" * 9000 + b"\r\n\r\n",
                 b"GET /" + b"a" * 9000 + b" HTTP/1.1\r\n\r\n", b"\x00\xff\r\n\r\n"]:
        answer = raw(data)
        check(answer.startswith("HTTP/1.1 4"), "malformed %r: %r" % (data[:30], answer[:80]))
    check(get("/api/streams")[0] == 200 and view_slots("T1") == [], "still serving, no slot taken")

    # The event stream of one stream: frames with the tone's line, UTC times, and the slot.
    live = Live("stream=T1&fft=4096")
    check(live.status == 200 and "text/event-stream" in live.head, "live: %s" % live.head)
    frames = live.frames(30)
    cols = [(f, c) for f in frames for c in f["columns"]]
    check(len(frames) == 30 and len(cols) >= 10, "frames with columns: %d, %d" % (len(frames), len(cols)))
    if cols:
        f, c = cols[-1]
        check(abs(peak_hz(f, c) - 1000) <= 48000 / 4096, "the tone's line at %.1f Hz" % peak_hz(f, c))
        check(f["rate"] == 48000 and f["channels"] == 2 and abs(f["peaks"][0] - 0.5) < 0.01 and
              len(f["wave"]) == 1024, "frame: rate, channels, peaks, waveform: %s" %
              {k: f[k] for k in ("rate", "channels", "peaks")})
        times = [c["time"] for _, c in cols]
        check(all(t is not None and abs(t - time.time()) < 30 for t in times) and
              all(b > a for a, b in zip(times, times[1:])), "columns' UTC times: %s" % times[:5])
        ends = [c["end"] for _, c in cols]
        check(all(b - a == f["hop"] for a, b in zip(ends, ends[1:])), "one column per hop")
    check(view_slots("T1") == ["sonvexa view"] and view_slots("T2") == [], "one slot while viewed")
    second = Live("stream=T1&stream=T2&fft=256")
    f2 = second.frames(20)
    check({f["id"] for f in f2} == {"T1", "T2"} and all(f["fft"] == 256 for f in f2),
          "two streams on one page")
    t2 = [(f, c) for f in f2 for c in f["columns"] if f["id"] == "T2"]
    check(t2 and abs(peak_hz(*t2[-1]) - 3000) <= RATE2 / 256, "T2's line at 3 kHz")
    slots = (view_slots("T1"), view_slots("T2"))
    check(slots == (["sonvexa view"], ["sonvexa view"]),
          "one slot per stream, shared by both pages: %s %s" % slots)
    # A browser that goes mid-stream: reset, or a plain close; the slots close when the last goes.
    live.close(abort=True)
    time.sleep(1)
    check(view_slots("T1") == ["sonvexa view"], "the other page keeps T1's slot")
    second.close()
    wait_for("no slot left after the pages went", lambda: view_slots("T1") == [] and view_slots("T2") == [], 10)

    # Many browsers at once: every live view up to the limit is fed, the next one is told no,
    # plain requests still answer, and all of them leave no slot behind.
    limit = json.loads(get("/api/views")[1])["max_live"]
    many = []
    for i in range(limit):
        many.append(Live("stream=T1&fft=%d" % (256 << (i % 4))))
    fed = sum(1 for c in many if c.status == 200 and len(c.frames(2)) == 2)
    check(fed == limit, "%d of %d live views fed" % (fed, limit))
    extra = Live("stream=T1")
    check(extra.status == 503 and "too many" in extra.body_text(), "one more: %d" % extra.status)
    extra.close()
    check(get("/api/streams")[0] == 200, "plain requests answer beside %d live views" % limit)
    check(view_slots("T1") == ["sonvexa view"], "one slot for all of them")
    # Feeding them all, the view still reads as it arrives: a reader that did not would fall
    # behind until the ring (131072 stereo points) is full and the writer waits.
    behind = []
    for _ in range(10):
        code, out = run("list", "--json")
        s1 = [s for s in json.loads(out)["streams"] if s["stream_id"] == "T1"] if code == 0 else []
        behind += [r["behind"] for s in s1 for r in s["readers"] if r["name"] == "sonvexa view"]
        time.sleep(0.2)
    check(behind and max(b for b in behind if b is not None) < 65536,
          "the view keeps up beside %d live views: behind %s" % (limit, behind))
    print("live views at once: %d (then 503)" % fed, flush=True)
    for i, c in enumerate(many):
        c.close(abort=i % 2 == 0)
    wait_for("no slot left after %d pages" % limit, lambda: view_slots("T1") == [], 15)

    # A port in use: a clear answer, at once.
    code, out = run("view", "--port", str(PORT), timeout=30 * SLOW)
    check(code == 1 and "cannot serve on 127.0.0.1 port %d" % PORT in out, "port in use: %d %r" % (code, out))

    # The page in a real browser.
    if not WINE:
        if not CHROMIUM:
            check(False, "no chromium found (scripts/setup installs it)")
        else:
            from cdp_page import open_page  # beside this script
            page = open_page(CHROMIUM, BASE + "/#stream=T1&stream=T2&fft=4096", TMP)
            try:
                ok = page.wait("document.getElementById('state').textContent.includes('\"T2\"') && "
                               "svxView.panes.get('T1') && svxView.panes.get('T1').columns >= 60 && "
                               "svxView.panes.get('T2').columns >= 30", 60)
                check(ok, "the page shows both streams' spectrograms: %s" %
                      page.eval("document.getElementById('state').textContent"))
                check(page.eval("document.querySelectorAll('#stream-rows tr').length") == 2,
                      "the page lists both streams")
                check(page.eval("document.querySelectorAll('#event-list li').length") >= 2,
                      "the page shows the event history")
                check(view_slots("T1") == ["sonvexa view"], "the page's slot on T1")
                # The brightest row of the newest 30 columns, from the canvas pixels.
                probe = """(() => { const p = svxView.panes.get(ID), g = p.gram.getContext('2d');
                  const img = g.getImageData(p.gram.width - 30, 0, 30, 256).data;
                  let best = 0, row = -1;
                  for (let y = 0; y < 256; y++) { let sum = 0;
                    for (let x = 0; x < 30; x++) { const i = (y * 30 + x) * 4; sum += img[i] + img[i+1] + img[i+2]; }
                    if (sum > best) { best = sum; row = y; } }
                  return [p.hzOfRow(row), p.peakHz(), p.rate / 2 / 256]; })()"""
                for sid, hz in [("T1", 1000), ("T2", 3000)]:
                    pixel_hz, data_hz, row_hz = page.eval(probe.replace("ID", json.dumps(sid)))
                    check(abs(pixel_hz - hz) <= 1.5 * row_hz, "%s: the canvas's bright row at %.0f Hz" % (sid, pixel_hz))
                    check(abs(data_hz - hz) <= 12, "%s: the page's newest column peaks at %.1f Hz" % (sid, data_hz))
                if SCREENSHOT:
                    page.wait("svxView.panes.get('T1').columns >= 550", 60)
                    with open(SCREENSHOT, "wb") as f:
                        f.write(page.screenshot())
                    print("screenshot:", SCREENSHOT, flush=True)
            finally:
                page.close()
            wait_for("no slot left after the browser closed", lambda: view_slots("T1") == [], 15)

    code, out = stop(view)
    check(code == 0 and "View ended." in out, "view ends on Ctrl+C: %d %r" % (code, out[-200:]))
    check(view_slots("T1") == [], "no slot after the end")
finally:
    for p in procs:
        if p.poll() is None:
            stop(p)
    shutil.rmtree(TMP, ignore_errors=True)

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("all view checks passed")
