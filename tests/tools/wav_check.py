#!/usr/bin/env python3
"""`sonvexa record`, `tone`, `play` and `monitor` against the real library, checked by readers
that share no code with the tools: sox's soxi for the headers, Python's wave module and a RIFF
parser of its own for the samples.

  wav_check.py SONVEXA [--wine]

With --wine, SONVEXA is a Windows program run by wine in the current WINEPREFIX."""
import json
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave

SONVEXA = sys.argv[1]
WINE = "--wine" in sys.argv[2:]
TMP = tempfile.mkdtemp(prefix="sonvexa-wav-")
failures = []
# The library's INI file in a folder of this run (natively), so every run starts from the defaults.
os.environ["XDG_CONFIG_HOME"] = TMP
os.environ.setdefault("WINEDEBUG", "-all")
OWN_PREFIX = WINE and not os.environ.get("WINEPREFIX")
if OWN_PREFIX:  # all programs of a run must share one wineserver to share memory
    os.environ["WINEPREFIX"] = os.path.join(TMP, "prefix")


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


def cmd(*args):
    return (["wine", SONVEXA] if WINE else [SONVEXA]) + list(args)


def path_arg(p):
    return "Z:" + p if WINE else p


def start(*args):
    return subprocess.Popen(cmd(*args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def run(*args, timeout=60):
    r = subprocess.run(cmd(*args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       timeout=timeout)
    return r.returncode, r.stdout


def finish(p, timeout=60):
    out, _ = p.communicate(timeout=timeout)
    return p.returncode, out


def wait_for_reader(stream, name="sonvexa record", timeout=30):
    """Polls `list --json` until the stream has the reader: the recording then gets every point."""
    end = time.time() + timeout
    while time.time() < end:
        code, out = run("list", "--json")
        if code == 0:
            for s in json.loads(out)["streams"]:
                if s["stream_id"] == stream and any(r["name"] == name for r in s["readers"]):
                    return s
        time.sleep(0.1)
    check(False, "no reader %r on %s" % (name, stream))
    return None


def soxi(path, flag):
    return subprocess.run(["soxi", flag, path], stdout=subprocess.PIPE, text=True,
                          check=True).stdout.strip()


def riff(path):
    """(format tag, channels, rate, bits, data bytes) read with a parser of this script's own."""
    with open(path, "rb") as f:
        b = f.read()
    assert b[0:4] == b"RIFF" and b[8:12] == b"WAVE", path
    check(struct.unpack_from("<I", b, 4)[0] == len(b) - 8, "%s: RIFF size" % path)
    at, fmt, data = 12, None, None
    while at + 8 <= len(b):
        cid, size = b[at:at + 4], struct.unpack_from("<I", b, at + 4)[0]
        body = b[at + 8:at + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
        elif cid == b"data":
            data = body
            check(len(body) == size, "%s: data chunk declares %d bytes, holds %d" % (path, size, len(body)))
        at += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = fmt
    return tag, channels, rate, bits, data


def floats(data):
    return struct.unpack("<%df" % (len(data) // 4), data)


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def tone_value(k, freq=1000.0, rate=48000.0, amplitude=0.5):
    step = 2 * math.pi * freq / rate
    return f32(amplitude * math.sin(math.fmod(k * step, 2 * math.pi)))


def record_tone(pcm16):
    stream = "ToolsTone16" if pcm16 else "ToolsToneF"
    out = os.path.join(TMP, stream + ".wav")
    rec = start("record", stream, path_arg(out), "--wait", "--seconds", "2",
                *(["--pcm16"] if pcm16 else []))
    wait_for_reader(stream)
    t0 = time.time()
    code, text = run("tone", stream, "--seconds", "2", "--rate", "48000", "--channels", "2")
    took = time.time() - t0
    check(code == 0, "tone: %d %s" % (code, text))
    check(1.8 < took < 6.0, "tone --seconds 2 took %.2f s" % took)
    code, text = finish(rec)
    check(code == 0, "record: %d %s" % (code, text))
    check("Recorded 96000 points" in text, "record said: " + text)
    check(soxi(out, "-r") == "48000" and soxi(out, "-c") == "2", "soxi rate/channels")
    check(soxi(out, "-s") == "96000", "soxi samples " + soxi(out, "-s"))
    check(soxi(out, "-b") == ("16" if pcm16 else "32"), "soxi bits")
    check(soxi(out, "-e") == ("Signed Integer PCM" if pcm16 else "Floating Point PCM"),
          "soxi encoding " + soxi(out, "-e"))
    if pcm16:
        with wave.open(out, "rb") as w:
            check((w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes()) ==
                  (2, 48000, 2, 96000), "wave header")
            frames = w.readframes(w.getnframes())
        got = struct.unpack("<%dh" % (len(frames) // 2), frames)
        want = [max(-32768, min(32767, round(tone_value(i // 2) * 32768))) for i in range(len(got))]
        bad = [i for i in range(len(got)) if abs(got[i] - want[i]) > 1]
    else:
        tag, channels, rate, bits, data = riff(out)
        check((tag, channels, rate, bits) == (3, 2, 48000, 32), "float fmt")
        got = floats(data)
        want = [tone_value(i // 2) for i in range(len(got))]
        bad = [i for i in range(len(got)) if abs(got[i] - want[i]) > 1e-6]
    check(len(got) == 192000 and not bad,
          "%s: %d samples, %d differ (first %s)" % (out, len(got), len(bad), bad[:3]))


def write_float_wav(path, channels, rate, values):
    data = struct.pack("<%df" % len(values), *values)
    fmt = struct.pack("<HHIIHHH", 3, channels, rate, rate * channels * 4, channels * 4, 32, 0)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def play_and_record():
    # Float, 3 channels: every value tells its point and channel, so a lost, doubled or swapped
    # value shows.
    src = os.path.join(TMP, "counting.wav")
    n = 32000 * 3 // 2
    values = [((k * 3 + c) % (1 << 22)) / float(1 << 22) - 0.5 for k in range(n) for c in range(3)]
    write_float_wav(src, 3, 32000, values)
    out = os.path.join(TMP, "counting-rec.wav")
    rec = start("record", "ToolsPlay", path_arg(out), "--wait", "--seconds", "1.5")
    wait_for_reader("ToolsPlay")
    code, text = run("play", path_arg(src), "ToolsPlay")
    check(code == 0 and "Wrote 48000 points" in text, "play: %d %s" % (code, text))
    code, text = finish(rec)
    check(code == 0, "record of play: %d %s" % (code, text))
    tag, channels, rate, bits, data = riff(out)
    check((tag, channels, rate, bits) == (3, 3, 32000, 32), "played fmt %s" % ((tag, channels, rate, bits),))
    got = floats(data)
    want = [f32(v) for v in values]
    bad = [i for i in range(min(len(got), len(want))) if got[i] != want[i]]
    check(len(got) == len(want) and not bad, "played float samples: %d of %d, %d differ (first %s)"
          % (len(got), len(want), len(bad), [(i, got[i], want[i]) for i in bad[:3]]))

    # 16-bit PCM written by Python's wave, played and recorded as PCM: the same bytes come back.
    src16 = os.path.join(TMP, "pcm.wav")
    pcm = struct.pack("<%dh" % (2 * 22050), *[((k * 37) % 65536) - 32768 for k in range(2 * 22050)])
    with wave.open(src16, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(22050)
        w.writeframes(pcm)
    out16 = os.path.join(TMP, "pcm-rec.wav")
    rec = start("record", "ToolsPlay16", path_arg(out16), "--wait", "--seconds", "1", "--pcm16")
    wait_for_reader("ToolsPlay16")
    code, text = run("play", path_arg(src16), "ToolsPlay16")
    check(code == 0, "play pcm: %d %s" % (code, text))
    code, text = finish(rec)
    check(code == 0, "record pcm: %d %s" % (code, text))
    with wave.open(out16, "rb") as w:
        check((w.getnchannels(), w.getframerate(), w.getnframes()) == (2, 22050, 22050), "pcm header")
        check(w.readframes(22050) == pcm, "pcm samples differ")


def stopped_by_ctrl_c():
    for pcm16 in (True, False):
        stream = "ToolsStop"
        out = os.path.join(TMP, "stopped%d.wav" % pcm16)
        rec = start("record", stream, path_arg(out), "--wait", *(["--pcm16"] if pcm16 else []))
        wait_for_reader(stream)
        tone = start("tone", stream, "--seconds", "4")
        time.sleep(2.0)
        rec.send_signal(signal.SIGINT)
        code, said = finish(rec)
        check(code == 0, "record stopped by Ctrl+C: %d %s" % (code, said))
        tone.send_signal(signal.SIGINT)
        code, text = finish(tone)
        check(code == 0 and "Wrote " in text, "tone stopped by Ctrl+C: %d %s" % (code, text))
        tag, channels, rate, bits, data = riff(out)
        frames = len(data) // (channels * bits // 8)
        check(frames > 24000, "stopped recording holds %d points" % frames)
        check(soxi(out, "-s") == str(frames), "soxi after Ctrl+C: %s, file %d" % (soxi(out, "-s"), frames))
        check("Recorded %d points" % frames in said, "record said: " + said)
        if pcm16:
            with wave.open(out, "rb") as w:
                check(w.getnframes() == frames, "wave after Ctrl+C")


def monitor():
    tone = start("tone", "ToolsMonitor", "--seconds", "3")
    time.sleep(0.5)
    code, text = run("monitor", "ToolsMonitor", "--seconds", "1.5", "--interval", "250")
    finish(tone)
    check(code == 0, "monitor: %d %s" % (code, text))
    lines = [l for l in text.splitlines() if "points/s" in l]
    check(len(lines) >= 4, "monitor printed plain lines: " + text)
    rates = [float(l.split("points/s")[0].split()[-1]) for l in lines[1:]]
    check(rates and 24000 < sum(rates) / len(rates) < 96000, "monitor rates %s" % rates)
    check(all("ch0 " in l and "ch1 " in l and "dB" in l for l in lines), "monitor meters: " + text)
    # On a terminal the line is redrawn in place.
    if not WINE and shutil.which("script"):
        tone = start("tone", "ToolsMonitor", "--seconds", "2")
        time.sleep(0.5)
        shown = subprocess.run(["script", "-qec", "%s monitor ToolsMonitor --seconds 1 --interval 200"
                                % SONVEXA, "/dev/null"], stdout=subprocess.PIPE,
                               timeout=60).stdout.decode()  # bytes: keep each '\r' as it is
        finish(tone)
        check(shown.count("\r\"ToolsMonitor\" writing") >= 4 and shown.count("\n") <= 2,
              "monitor on a terminal: %r" % shown)


def short_recording():
    # Shorter than one read: exactly the points asked for, no more.
    out = os.path.join(TMP, "short.wav")
    rec = start("record", "ToolsShort", path_arg(out), "--wait", "--seconds", "0.01")
    wait_for_reader("ToolsShort")
    run("tone", "ToolsShort", "--seconds", "0.5")
    code, text = finish(rec)
    check(code == 0 and soxi(out, "-s") == "480", "record --seconds 0.01: %d %s" % (code, text))


def tone_chunk_info():
    # What a reader gets with tone's blocks, dumped by the test client ('d'): rate, counters and
    # today's UTC date.
    folder = os.path.dirname(os.path.abspath(SONVEXA))
    exe = ".exe" if WINE else ""
    client = os.path.join(folder, "Sonvexa_Test_Client" + exe)
    lib = os.path.join(folder, "in_Sonvexa" + (".dll" if WINE else ".so"))
    tone = start("tone", "ToolsInfo", "--seconds", "4", "--block", "4096", "--rate", "48000")
    time.sleep(1.0)
    r = subprocess.run((["wine"] if WINE else []) + [client, path_arg(lib), "/i=ToolsInfo"],
                       input="xxd", stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       timeout=60)
    finish(tone)
    out = r.stdout.replace("\r", "")
    today = time.strftime("%Y-%m-%d", time.gmtime())
    check("Audio Chunk Info: 4096 samples/chunk, 48000 samples/sec,  2 chn/sample," in out and
          "sizeof(ChunkInfo)=256, range=1, validity=A ." in out and "\n  " + today + " " in out,
          "tone's ChunkInfo as a reader gets it: " + out)


def full_disk():
    if not os.path.exists("/dev/full"):
        return
    rec = start("record", "ToolsFull", path_arg("/dev/full"), "--wait", "--seconds", "1")
    wait_for_reader("ToolsFull")
    run("tone", "ToolsFull", "--seconds", "1")
    code, text = finish(rec)
    check(code != 0 and "cannot write" in text, "record to a full disk: %d %s" % (code, text))


try:
    record_tone(pcm16=False)
    record_tone(pcm16=True)
    play_and_record()
    stopped_by_ctrl_c()
    monitor()
    short_recording()
    tone_chunk_info()
    full_disk()
finally:
    if OWN_PREFIX:
        subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
    shutil.rmtree(TMP, ignore_errors=True)
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
