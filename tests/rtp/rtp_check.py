#!/usr/bin/env python3
"""`sonvexa send` and `sonvexa receive` against real peers and each other, on loopback or in a
network namespace of the test's own:

  rtp_check.py SONVEXA RTP_PEER LIBRARY [--only NAME]
  rtp_check.py --wine WIN_SONVEXA WIN_RTP_PEER WIN_LIBRARY SONVEXA RTP_PEER LIBRARY

The streams' points are written and read by rtp_peer (a writer of a signal that tells every point
apart, a reader that saves the floats and every field of each read's record). GStreamer
(rtpL24pay, rtpL24depay) and ffmpeg (with the SDP file) are the foreign peers; a small UDP relay
of this script's own drops, swaps, repeats and adds packets. With --wine, the Windows build
sends to the native one and back."""
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

args = [a for a in sys.argv[1:]]
WINE = "--wine" in args
if WINE:
    args.remove("--wine")
ONLY = None
if "--only" in args:
    i = args.index("--only")
    ONLY = args[i + 1]
    del args[i:i + 2]
if WINE:
    W_SONVEXA, W_PEER, W_LIB, SONVEXA, PEER, LIB = args[:6]
else:
    SONVEXA, PEER, LIB = args[:3]
TMP = tempfile.mkdtemp(prefix="sonvexa-rtp-")
os.environ["XDG_CONFIG_HOME"] = TMP
os.environ.setdefault("WINEDEBUG", "-all")
RATE = 48000
failures = []
procs = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return ok


def path(name):
    return os.path.join(TMP, name)


def start(argv, name):
    out = open(path(name + ".log"), "w")
    p = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
    p.log = path(name + ".log")
    p.name = name
    procs.append(p)
    return p


def finish(p, timeout=60):
    try:
        p.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.wait()
        check(False, "%s did not end in %d s" % (p.name, timeout))
    text = open(p.log).read()
    return p.returncode, text


def interrupt(p):
    if p.poll() is None:
        os.killpg(p.pid, signal.SIGINT)


def await_file(f, timeout=30, proc=None):
    end = time.time() + timeout
    while time.time() < end:
        if os.path.exists(f):
            return True
        if proc is not None and proc.poll() is not None:
            break
        time.sleep(0.02)
    return check(False, "%s did not appear" % f)


# Windows programs through scripts/wine-retry, which starts a program again when Wine could not
# start it at all (a busy machine).
WINE_RETRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "wine-retry")


def sonvexa(*a, wine=False):
    return ([WINE_RETRY, W_SONVEXA] if wine else [SONVEXA]) + list(a)


def peer(*a, wine=False):
    if wine:
        return [WINE_RETRY, W_PEER, a[0], "Z:" + W_LIB] + [("Z:" + x if x.startswith("/") else x) for x in a[1:]]
    return [PEER, a[0], LIB] + list(a[1:])


def wait_for_reader(stream, name, wine=False, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        r = subprocess.run(sonvexa("list", "--json", wine=wine), stdout=subprocess.PIPE, text=True)
        if r.returncode == 0:
            for s in json.loads(r.stdout)["streams"]:
                if s["stream_id"] == stream and any(x["name"] == name for x in s["readers"]):
                    return True
        time.sleep(0.05)
    return check(False, "no reader %r on %s" % (name, stream))


def free_port(kind=socket.SOCK_DGRAM):
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def await_bound(port, proc, timeout=60):
    """Waits until a peer has bound the UDP port: until this script cannot."""
    end = time.time() + timeout
    while time.time() < end and proc.poll() is None:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return True
        finally:
            s.close()
        time.sleep(0.05)
    return check(False, "nothing bound port %d" % port)


def code(k, c):
    return (k * 2654435761 + c * 40503) % 16777216 - 8388608


def expected_codes(first, count):
    return [code(k, c) for k in range(first, first + count) for c in range(2)]


def floats(f):
    data = open(f, "rb").read()
    return struct.unpack("<%df" % (len(data) // 4), data)


def receive_started(name, stream, *extra, wine=False, host="127.0.0.1", sdp=None):
    """A receiver on a free loopback port (or as the SDP file says); returns the process and its
    port."""
    port_file = path(name + ".port")
    where = ["--sdp", sdp, stream] if sdp else [host + ":0", stream]
    a = sonvexa("receive", *where, *extra, "--port-file",
                ("Z:" if wine else "") + port_file, wine=wine)
    p = start(a, name)
    if not await_file(port_file, proc=p):
        return p, 0
    return p, int(open(port_file).read())


def summary(text):
    """The receiver's counts from its last line."""
    out = {}
    for key in ["packets", "lost", "late", "duplicates", "reordered", "restarts", "not ours"]:
        import re
        m = re.search(r"(\d+) packets" if key == "packets" else key + r" (\d+)", text)
        out[key] = int(m.group(1)) if m else -1
    import re
    m = re.search(r"(\d+) points of silence", text)
    out["silence"] = int(m.group(1)) if m else -1
    m = re.search(r"wrote (\d+) points", text)
    out["wrote"] = int(m.group(1)) if m else -1
    return out


def chain(name, seconds, block, mode, send_extra=(), receive_extra=(), relay=None,
          writer_wine=False, receiver_wine=False, host="127.0.0.1", sdp=None):
    """writer -> stream A -> send -> [relay] -> receive -> stream B; readers of A and B save what
    they read. Returns (reader A prefix, reader B prefix, receiver log, sender log)."""
    points = int(seconds * RATE)
    a, b = "A" + name, "B" + name
    recv, port = receive_started("recv-" + name, b, "--seconds", str(seconds), *receive_extra,
                                 wine=receiver_wine, host=host, sdp=sdp)
    rb = start(peer("read", b, str(points), str(block), path(name + "-b"), path(name + "-b.ready"),
                    wine=receiver_wine), "readB-" + name)
    ra = start(peer("read", a, str(points), str(block), path(name + "-a"), path(name + "-a.ready"),
                    wine=writer_wine), "readA-" + name)
    await_file(path(name + "-a.ready"), proc=ra)
    await_file(path(name + "-b.ready"), proc=rb)
    target = port
    if relay is not None:
        target = relay.start(port)
    snd = start(sonvexa("send", a, "--to", "%s:%d" % (host, target), "--wait", *send_extra,
                        wine=writer_wine), "send-" + name)
    wait_for_reader(a, "sonvexa send", wine=writer_wine)
    w = start(peer("write", a, str(seconds), str(block), mode, "0", wine=writer_wine), "write-" + name)
    code_w, _ = finish(w)
    check(code_w == 0, name + ": writer")
    code_s, send_log = finish(snd)
    check(code_s == 0, name + ": sender ended well: " + send_log)
    code_r, recv_log = finish(recv)
    check(code_r == 0, name + ": receiver ended well: " + recv_log)
    code_a, _ = finish(ra)
    code_b, log_b = finish(rb)
    check(code_a == 0 and code_b == 0, name + ": both readers read every point: " + log_b)
    if relay is not None:
        relay.stop()
    return path(name + "-a"), path(name + "-b"), recv_log, send_log


def sonvexa_to_sonvexa_f32():
    a, b, recv_log, _ = chain("f32", 2.0, 960, "fine", ("--f32",), ("--f32", "--latency", "50"))
    fa, fb = open(a + ".raw", "rb").read(), open(b + ".raw", "rb").read()
    check(len(fa) == 2 * RATE * 2 * 4, "f32: the sender's reader has every point")
    check(fa == fb, "f32: the receiver's stream is the sender's bit for bit")
    ra, rb = open(a + ".rec").read().splitlines(), open(b + ".rec").read().splitlines()
    check(len(ra) == len(rb) == 100, "f32: a record for every read")
    for la, lb in zip(ra, rb):
        if not check(la == lb, "f32: records equal field by field:\n  %s\n  %s" % (la, lb)):
            break
    check(" valid=0 " not in " ".join(rb), "f32: every read of the receiver's stream has a record")
    s = summary(recv_log)
    check(s["lost"] == 0 and s["wrote"] == 2 * RATE, "f32: nothing lost: " + recv_log)


def to_gstreamer():
    """Our L24 (with the chunk extension) to udpsrc ! rtpjitterbuffer ! rtpL24depay."""
    seconds = 2.0
    port = free_port()
    out = path("gst-in.raw")
    caps = ("application/x-rtp,media=audio,clock-rate=48000,encoding-name=L24,channels=2,"
            "payload=96")
    gst = start(["gst-launch-1.0", "-e", "-q", "udpsrc", "address=127.0.0.1", "port=%d" % port,
                 "caps=" + caps, "!", "rtpjitterbuffer", "latency=50", "!", "rtpL24depay", "!",
                 "filesink", "location=" + out], "gst-receive")
    await_bound(port, gst)
    snd = start(sonvexa("send", "Agst", "--to", "127.0.0.1:%d" % port, "--wait"), "send-gst")
    wait_for_reader("Agst", "sonvexa send")
    w = start(peer("write", "Agst", str(seconds), "1024", "grid", "0"), "write-gst")
    check(finish(w)[0] == 0, "gst: writer")
    code_s, log = finish(snd)
    check(code_s == 0, "gst: sender: " + log)
    time.sleep(0.5)
    interrupt(gst)
    finish(gst)
    data = open(out, "rb").read() if os.path.exists(out) else b""
    n = len(data) // 6
    check(n == seconds * RATE, "gst: rtpL24depay gave %d of %d points" % (n, seconds * RATE))
    got = [int.from_bytes(data[i:i + 3], "big", signed=True) for i in range(0, n * 6, 3)]
    want = expected_codes(0, n)
    bad = next((i for i in range(len(got)) if got[i] != want[i]), None)
    check(bad is None, "gst: point %s differs" % (None if bad is None else bad // 2))


def from_gstreamer():
    """rtpL24pay ! udpsink to our receiver, read back through the library."""
    seconds = 1.0
    points = int(seconds * RATE)
    src = path("gst-out.raw")
    with open(src, "wb") as f:
        f.write(b"".join((v & 0xFFFFFF).to_bytes(3, "big") for v in expected_codes(0, points)))
    recv, port = receive_started("recv-gst", "Cgst", "--seconds", str(seconds))
    r = start(peer("read", "Cgst", str(points), "480", path("gstc"), path("gstc.ready")), "read-gst")
    await_file(path("gstc.ready"), proc=r)
    gst = start(["gst-launch-1.0", "-q", "filesrc", "location=" + src, "!", "rawaudioparse",
                 "use-sink-caps=false", "format=pcm", "pcm-format=s24be", "sample-rate=48000",
                 "num-channels=2", "!", "rtpL24pay", "pt=96", "!", "udpsink", "host=127.0.0.1",
                 "port=%d" % port], "gst-send")
    check(finish(gst)[0] == 0, "gst: gst-launch-1.0 sent the file")
    code_r, log = finish(recv)
    check(code_r == 0, "gst: our receiver: " + log)
    check(finish(r)[0] == 0, "gst: the reader of the receiver's stream read every point")
    got = floats(path("gstc.raw"))
    want = expected_codes(0, points)
    check(len(got) == len(want), "gst: %d of %d samples" % (len(got), len(want)))
    bad = next((i for i in range(min(len(got), len(want))) if got[i] * 8388608.0 != want[i]), None)
    check(bad is None, "gst: sample %s differs" % bad)
    s = summary(log)
    check(s["lost"] == 0 and s["not ours"] == 0, "gst: counts: " + log)


def ffmpeg_with_sdp():
    port = free_port()
    sdp = path("ffmpeg.sdp")
    wav = path("ffmpeg.wav")
    snd = start(sonvexa("send", "Affm", "--to", "127.0.0.1:%d" % port, "--wait", "--sdp", sdp),
                "send-ffmpeg")
    wait_for_reader("Affm", "sonvexa send")
    w = start(peer("write", "Affm", "30", "1024", "grid", "0"), "write-ffmpeg")
    await_file(sdp, proc=snd)
    text = open(sdp).read()
    check("a=rtpmap:96 L24/48000/2" in text and "m=audio %d RTP/AVP 96" % port in text,
          "ffmpeg: the SDP file: " + text)
    ff = start(["ffmpeg", "-hide_banner", "-loglevel", "error", "-protocol_whitelist",
                "file,udp,rtp", "-i", sdp, "-t", "1", "-c:a", "pcm_s24le", "-y", wav], "ffmpeg")
    code_f, log = finish(ff)
    check(code_f == 0, "ffmpeg: received into a WAV: " + log)
    os.killpg(w.pid, signal.SIGKILL)
    w.wait()
    interrupt(snd)
    finish(snd)
    if not os.path.exists(wav):
        return check(False, "ffmpeg: no WAV")
    # A 24-bit WAV of ffmpeg's is WAVE_FORMAT_EXTENSIBLE: the header read by hand.
    data = open(wav, "rb").read()
    fmt = data.find(b"fmt ")
    channels, rate = struct.unpack("<HI", data[fmt + 10:fmt + 16])
    bits = struct.unpack("<H", data[fmt + 22:fmt + 24])[0]
    check(channels == 2 and rate == RATE and bits == 24, "ffmpeg: WAV format %d %d %d" % (channels, rate, bits))
    at = data.find(b"data")
    data = data[at + 8:at + 8 + struct.unpack("<I", data[at + 4:at + 8])[0]]
    got = [int.from_bytes(data[i:i + 3], "little", signed=True) for i in range(0, len(data), 3)]
    check(len(got) >= RATE, "ffmpeg: a second of samples, got %d points" % (len(got) // 2))
    # ffmpeg joined a running stream: find where its first point lies in the writer's signal.
    first = next((k for k in range(30 * RATE) if code(k, 0) == got[0] and code(k, 1) == got[1]), None)
    if check(first is not None, "ffmpeg: its first point is one of the writer's"):
        want = expected_codes(first, len(got) // 2)
        check(got == want[:len(got)], "ffmpeg: the samples follow the writer's from point %d" % first)


class Relay:
    """Forwards datagrams to the receiver: drops, swaps, repeats packets by their index and
    sends datagrams of its own."""

    def __init__(self, drop=(), swap=(), repeat=(), inject=None):
        self.drop, self.swap, self.repeat, self.inject = set(drop), set(swap), set(repeat), inject or {}

    def start(self, port):
        self.to = ("127.0.0.1", port)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.2)
        self.out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.running = True
        self.thread = threading.Thread(target=self.run)
        self.thread.start()
        return self.sock.getsockname()[1]

    def run(self):
        i, held = 0, None
        while self.running:
            try:
                d, _ = self.sock.recvfrom(65536)
            except socket.timeout:
                continue
            for extra in self.inject.get(i, []):
                self.out.sendto(extra, self.to)
            if i in self.drop:
                pass
            elif i in self.swap:
                held = d
            else:
                self.out.sendto(d, self.to)
                if held is not None:
                    self.out.sendto(held, self.to)
                    held = None
                if i in self.repeat:
                    self.out.sendto(d, self.to)
            i += 1

    def stop(self):
        self.running = False
        self.thread.join()


def rtp(pt=96, seq=1, ts=0, ssrc=99, ext=b"", payload=b"\0" * 6 * 48):
    first = 0x90 if ext else 0x80
    return struct.pack(">BBHII", first, pt, seq, ts, ssrc) + ext + payload


def loss_reorder_duplicates():
    garbage = {
        50: [b"hello, world"],                                 # not RTP
        60: [rtp(pt=0)],                                       # another payload type
        70: [rtp()[:11]],                                      # shorter than a header
        80: [rtp(ext=struct.pack(">HH", 0x5358, 4000))],       # extension beyond the end
        90: [rtp(payload=b"\0" * 7)],                          # not whole points
        95: [struct.pack(">BBHII", 0x8F, 96, 1, 0, 1)],        # CSRCs beyond the end
    }
    relay = Relay(drop=[100, 200, 201, 350], swap=[300, 600], repeat=[400, 500], inject=garbage)
    a, b, log, _ = chain("relay", 1.5, 960, "grid", (), (), relay=relay)
    s = summary(log)
    check(s["lost"] == 4, "relay: 4 packets lost: " + log)
    check(s["silence"] == 4 * 48, "relay: silence of exactly the lost points: " + log)
    check(s["duplicates"] == 2 and s["reordered"] == 2 and s["late"] == 0,
          "relay: duplicates, reordered, late: " + log)
    check(s["not ours"] == len(garbage), "relay: the foreign datagrams counted: " + log)
    check(s["wrote"] == 1.5 * RATE, "relay: the stream as long as what was sent: " + log)
    got = floats(b + ".raw")
    check(len(got) == 1.5 * RATE * 2, "relay: the reader read every point")
    lost = {k for p in (100, 200, 201, 350) for k in range(p * 48, p * 48 + 48)}
    bad = None
    for k in range(len(got) // 2):
        for c in range(2):
            want = 0 if k in lost else code(k, c)
            if got[2 * k + c] * 8388608.0 != want:
                bad = bad if bad is not None else k
    check(bad is None, "relay: point %s is not the sender's (or silence where lost)" % bad)


def ipv6_l16():
    """L16 over IPv6 loopback, payload type 97, the receiver set up by an SDP file of its own:
    every point within half a 16-bit step."""
    s6 = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    s6.bind(("::1", 0))
    port = s6.getsockname()[1]
    s6.close()
    sdp = path("v6.sdp")
    open(sdp, "w").write("v=0\r\no=- 1 1 IN IP6 ::1\r\ns=test\r\nc=IN IP6 ::1\r\nt=0 0\r\n"
                         "m=audio %d RTP/AVP 97\r\na=rtpmap:97 L16/48000/2\r\n" % port)
    a, b, log, _ = chain("v6", 0.5, 480, "grid", ("--pcm16", "--pt", "97"), (), host="[::1]",
                         sdp=sdp)
    got, want = floats(b + ".raw"), floats(a + ".raw")
    check(len(got) == len(want) == RATE, "ipv6: every point")
    # Above the largest code (32767 / 32768) every value becomes that code.
    worst = max(abs(x - min(y, 32767 / 32768)) for x, y in zip(got, want)) if got else 1
    check(worst <= 0.5 / 32768 + 1e-9, "ipv6: L16 within half a step (worst %g)" % worst)


def sender_restart():
    """Two senders one after the other (another SSRC, other time stamps): followed, no gap."""
    recv, port = receive_started("recv-restart", "Brestart", "--seconds", "1")
    w = start(peer("write", "Arestart", "3", "480", "grid", "0"), "write-restart")
    time.sleep(0.3)
    for n in (1, 2):
        s = start(sonvexa("send", "Arestart", "--to", "127.0.0.1:%d" % port, "--seconds", "0.5",
                          "--ssrc", str(n)), "send-restart%d" % n)
        check(finish(s)[0] == 0, "restart: sender %d" % n)
    code_r, log = finish(recv)
    check(code_r == 0, "restart: receiver: " + log)
    s = summary(log)
    check(s["restarts"] == 1 and s["wrote"] == RATE and s["lost"] == 0 and s["silence"] == 0,
          "restart: one restart followed, 1 s written: " + log)
    finish(w)


def bad_input():
    held = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    held.bind(("127.0.0.1", 0))
    busy = held.getsockname()[1]
    cases = [
        (["send", "NoSuchStream", "--to", "127.0.0.1:5004"], 1, "no stream \"NoSuchStream\""),
        (["send", "X", "--to", "127.0.0.1"], 1, "is not HOST:PORT"),
        (["send", "X", "--to", "no-such-host.invalid:5004"], 1, "unknown host"),
        (["receive", "127.0.0.1:%d" % busy, "Bbusy"], 1, "cannot receive on 127.0.0.1:%d" % busy),
        (["receive", "no-such-host.invalid:5004", "Bx"], 1, "unknown host"),
        (["receive", "127.0.0.1:99999", "Bx"], 1, "is not HOST:PORT"),
        (["receive", "--sdp", path("missing.sdp"), "Bx"], 1, "cannot read the session description"),
        (["receive", "--sdp", path("bad.sdp"), "Bx"], 1, "no connection line"),
        (["send", "X", "--to", "127.0.0.1:5004", "--pcm16", "--f32"], 2, "excludes"),
    ]
    open(path("bad.sdp"), "w").write("v=0\r\ns=nothing\r\n")
    for argv, want, text in cases:
        r = subprocess.run(sonvexa(*argv), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True, timeout=30)
        check(r.returncode == want and text in r.stdout,
              "%s: exit %d (want %d), %r" % (" ".join(argv), r.returncode, want, r.stdout))
    held.close()


def multicast_inner():
    """In the namespace: one sender to 239.255.77.1, two receivers."""
    group = "239.255.77.1"
    port = free_port()
    seconds, points = 1.0, RATE
    recvs = []
    for n in (1, 2):
        p = start(sonvexa("receive", "%s:%d" % (group, port), "Bmc%d" % n, "--seconds", "1",
                          "--port-file", path("mc%d.port" % n)), "recv-mc%d" % n)
        await_file(path("mc%d.port" % n), proc=p)
        r = start(peer("read", "Bmc%d" % n, str(points), "960", path("mc%d" % n),
                       path("mc%d.ready" % n)), "read-mc%d" % n)
        await_file(path("mc%d.ready" % n), proc=r)
        recvs.append((p, r))
    sap = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sap.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sap.bind(("239.255.255.255", 9875))
    sap.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                   socket.inet_aton("239.255.255.255") + socket.inet_aton("0.0.0.0"))
    sap.settimeout(30)
    snd = start(sonvexa("send", "Amc", "--to", "%s:%d" % (group, port), "--wait", "--ttl", "1",
                        "--sap", "--sdp", path("mc.sdp")), "send-mc")
    wait_for_reader("Amc", "sonvexa send")
    w = start(peer("write", "Amc", "1.5", "960", "grid", "0"), "write-mc")
    for n, (p, r) in enumerate(recvs, 1):
        code_p, log = finish(p)
        check(code_p == 0, "multicast: receiver %d: %s" % (n, log))
        check(finish(r)[0] == 0, "multicast: reader %d read every point" % n)
        got = floats(path("mc%d.raw" % n))
        want = expected_codes(0, points)
        check([round(v * 8388608.0) for v in got] == want, "multicast: receiver %d has the stream" % n)
    sdp = open(path("mc.sdp"), "rb").read().decode()
    check("c=IN IP4 %s/1" % group in sdp, "multicast: the SDP names the group")
    try:
        announce = sap.recv(65536)
        check(announce[0] == 0x20 and announce[8:24] == b"application/sdp\0" and
              announce[24:].decode() == sdp, "multicast: the SAP announcement carries the SDP: %r" % announce[:60])
    except socket.timeout:
        check(False, "multicast: no SAP announcement")
    finish(w)
    interrupt(snd)
    check(finish(snd)[0] == 0, "multicast: sender")
    deleted = False
    try:
        while not deleted:
            deleted = sap.recv(65536)[0] == 0x24
    except socket.timeout:
        pass
    check(deleted, "multicast: the session withdrawn at the end")


def multicast():
    """The multicast part runs again in a network namespace of its own (lo with multicast on
    and a route for 239.0.0.0/8), so that no packet leaves this machine."""
    setup = ("ip link set lo up && ip link set lo multicast on && "
             "ip route add 239.0.0.0/8 dev lo && exec \"$@\"")
    argv = ["unshare", "-n", "sh", "-c", setup, "sh", sys.executable, os.path.abspath(__file__),
            SONVEXA, PEER, LIB, "--only", "multicast_inner"]
    if os.geteuid() != 0:
        argv.insert(1, "-r")
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    print(r.stdout, end="")
    check(r.returncode == 0, "multicast: the run in the network namespace")


def wine_both_ways():
    """The Windows build under Wine sends to the native build, and the native build to it."""
    for name, writer_wine, receiver_wine in [("wine-to-native", True, False),
                                             ("native-to-wine", False, True)]:
        a, b, log, _ = chain(name, 1.0, 960, "fine", ("--f32",), ("--f32", "--latency", "50"),
                             writer_wine=writer_wine, receiver_wine=receiver_wine)
        check(open(a + ".raw", "rb").read() == open(b + ".raw", "rb").read(),
              name + ": bit for bit")
        ra, rb = open(a + ".rec").read(), open(b + ".rec").read()
        check(ra == rb and ra.count("\n") == 50, name + ": the records field by field")


tests = [wine_both_ways] if WINE else [
    sonvexa_to_sonvexa_f32, to_gstreamer, from_gstreamer, ffmpeg_with_sdp,
    loss_reorder_duplicates, ipv6_l16, sender_restart, bad_input, multicast]
if ONLY:
    tests = [globals()[ONLY]]
try:
    for t in tests:
        print("---", t.__name__, flush=True)
        t()
finally:
    for p in procs:
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
    if failures:
        print("logs kept in", TMP)
    else:
        shutil.rmtree(TMP, ignore_errors=True)
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
