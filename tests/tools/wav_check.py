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


# Under Wine the library keeps its INI file in the prefix's Windows folder, which the tests that
# follow share: the streams made here (rates such as 192000 Hz) must not stay in it.
INI = os.path.join(os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine")), "drive_c",
                   "windows", "SONVEXA_DLLS.INI") if WINE and not OWN_PREFIX else None
INI_BEFORE = open(INI, "rb").read() if INI and os.path.exists(INI) else None


def restore_ini():
    if not INI:
        return
    time.sleep(2.5)  # Wine writes a cached INI file back about two seconds late
    if INI_BEFORE is None:
        if os.path.exists(INI):
            os.remove(INI)
    else:
        with open(INI, "wb") as f:
            f.write(INI_BEFORE)


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


# Under Wine through scripts/wine-retry, which starts the program again when Wine could not start
# it at all (a busy machine).
WINE_RETRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "wine-retry")


def cmd(*args):
    return ([WINE_RETRY, SONVEXA] if WINE else [SONVEXA]) + list(args)


def path_arg(p):
    return "Z:" + p if WINE else p


def start(*args):
    # A session of its own: Ctrl+C goes to the whole group (under Wine a launcher may stand
    # between this script and the program).
    return subprocess.Popen(cmd(*args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            start_new_session=True)


def ctrl_c(p):
    os.killpg(p.pid, signal.SIGINT)


def run(*args, timeout=60):
    r = subprocess.run(cmd(*args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       timeout=timeout)
    return r.returncode, r.stdout


def finish(p, timeout=60):
    out, _ = p.communicate(timeout=timeout)
    return p.returncode, out


def listed_stream(stream, has, missing, timeout=30):
    """Polls `list --json` until the stream is listed with what `has` looks for (a busy machine
    may take a while to start a program); the stream's entry, or None."""
    end = time.time() + timeout
    while time.time() < end:
        code, out = run("list", "--json")
        if code == 0:
            for s in json.loads(out)["streams"]:
                if s["stream_id"] == stream and has(s):
                    return s
        time.sleep(0.1)
    check(False, missing)
    return None


def wait_for_writer(stream):
    return listed_stream(stream, lambda s: s["writer_open"], "no writer on %s" % stream)


def wait_for_reader(stream, name="sonvexa record"):
    """The recording then gets every point."""
    return listed_stream(stream, lambda s: any(r["name"] == name for r in s["readers"]),
                         "no reader %r on %s" % (name, stream))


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
        ctrl_c(rec)
        code, said = finish(rec)
        check(code == 0, "record stopped by Ctrl+C: %d %s" % (code, said))
        ctrl_c(tone)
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
    # The tone outlasts the monitor however late a busy machine starts it, and is stopped after.
    tone = start("tone", "ToolsMonitor", "--seconds", "60")
    wait_for_writer("ToolsMonitor")
    code, text = run("monitor", "ToolsMonitor", "--seconds", "2", "--interval", "250")
    ctrl_c(tone)
    finish(tone)
    check(code == 0, "monitor: %d %s" % (code, text))
    lines = [l for l in text.splitlines() if l.startswith("ToolsMonitor ")]
    check(len(lines) >= 6 and text.startswith("STREAM "), "monitor printed plain lines: " + text)
    rates = [float(l.split()[2]) for l in lines[3:]]
    check(rates and all(47000 < r < 49000 for r in rates), "monitor rates %s" % rates)
    check(all(l.split()[6].startswith("-6.0[#") and l.split()[7].startswith("-6.0[#")
              for l in lines), "monitor levels: " + text)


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
    wait_for_writer("ToolsInfo")
    time.sleep(0.5)  # a block or more written: the client's reader gets a record at once
    r = subprocess.run(([WINE_RETRY] if WINE else []) + [client, path_arg(lib), "/i=ToolsInfo"],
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


def csv_lines(path):
    import csv
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def bext_of(path):
    """The 'bext' chunk's fields, read with this script's own RIFF walk."""
    with open(path, "rb") as f:
        b = f.read()
    at = 12
    while at + 8 <= len(b):
        cid, size = b[at:at + 4], struct.unpack_from("<I", b, at + 4)[0]
        if cid == b"bext":
            body = b[at + 8:at + 8 + size]
            text = lambda lo, n: body[lo:lo + n].split(b"\0")[0].decode("latin-1")
            low, high = struct.unpack_from("<II", body, 338)
            return {"description": text(0, 256), "originator": text(256, 32),
                    "date": text(320, 10), "time": text(330, 8),
                    "time_reference": low | high << 32,
                    "version": struct.unpack_from("<H", body, 346)[0]}
        at += 8 + size + (size & 1)
    return None


RATE = 48000.37  # a calibrated rate that no WAV header can hold


def broadcast_wave_and_chunk_infos():
    """The recording's bext and its chunk-info lines against what the writer (tone) gave every
    block: counter from 0, UTC = start + counter / rate, the exact rate; read by Python's csv and
    this script's RIFF walk, and bext also by ffprobe and mediainfo."""
    stream = "ToolsBext"
    out = os.path.join(TMP, "bext.wav")
    rec = start("record", stream, path_arg(out), "--wait", "--format", "s24")
    wait_for_reader(stream)
    before = time.time()
    code, text = run("tone", stream, "--seconds", "3", "--rate", str(RATE), "--channels", "1")
    check(code == 0, "tone: %d %s" % (code, text))
    code, said = finish(rec)
    check(code == 0 and "Recorded 144001 points" in said, "record until the writer closed: %d %s"
          % (code, said))
    check(soxi(out, "-b") == "24" and soxi(out, "-s") == "144001" and soxi(out, "-r") == "48000",
          "soxi of the 24-bit recording")
    lines = csv_lines(os.path.join(TMP, "bext.chunks.csv"))
    check(len(lines) > 100, "%d chunk-info lines" % len(lines))
    if not lines:
        return
    check(lines[0]["point"] == "0", "the first line is the first point's: %s" % lines[0])
    t0 = float(lines[0]["unix_time"])
    check(abs(t0 - before) < 5, "first point's UTC %.3f, test clock %.3f" % (t0, before))
    bad = []
    for i, l in enumerate(lines):
        total, point = int(l["total_points"]), int(l["point"])
        want_t = t0 + total / RATE
        if (total != point or float(l["sample_rate"]) != RATE or l["validity"] != "A" or
                abs(float(l["unix_time"]) - want_t) > 2e-6 or
                abs(float(l["relative_time"]) - total / RATE) > 1e-6 or
                not l["utc"].startswith(time.strftime("%Y-%m-%dT", time.gmtime(want_t)))):
            bad.append((i, l))
        if i + 1 < len(lines) and int(lines[i + 1]["point"]) < point + int(l["points"]):
            bad.append((i, "overlaps the next"))
    last = lines[-1]
    check(int(last["point"]) + int(last["points"]) <= 144001, "last line runs past the file")
    check(not bad, "chunk-info lines that differ from the writer's: %d, first %s" % (len(bad), bad[:2]))
    said_utc = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(t0))
    check("First point at " + said_utc in said, "record names the first point's UTC: " + said)
    bext = bext_of(out)
    check(bext is not None, "no bext chunk")
    if bext:
        midnight = math.floor(t0 / 86400) * 86400
        check(bext["date"] == time.strftime("%Y-%m-%d", time.gmtime(t0)) and
              bext["time"] == time.strftime("%H:%M:%S", time.gmtime(t0)), "bext date/time %s" % bext)
        check(abs(bext["time_reference"] - (t0 - midnight) * 48000) <= 1,
              "bext time reference %d, want %.1f" % (bext["time_reference"], (t0 - midnight) * 48000))
        check(bext["description"].startswith('Sonvexa stream "ToolsBext"') and bext["version"] == 1,
              "bext description %s" % bext)
        if shutil.which("ffprobe"):
            r = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags", "-of",
                                "json", out], stdout=subprocess.PIPE, text=True)
            tags = json.loads(r.stdout)["format"]["tags"]
            check(tags.get("time_reference") == str(bext["time_reference"]) and
                  tags.get("date") == bext["date"] and tags.get("creation_time") == bext["time"] and
                  tags.get("comment", "").startswith('Sonvexa stream "ToolsBext"'),
                  "ffprobe's bext: %s" % tags)
        if shutil.which("mediainfo"):
            r = subprocess.run(["mediainfo", out], stdout=subprocess.PIPE, text=True)
            check("%s %s" % (bext["date"], bext["time"]) in r.stdout, "mediainfo: " + r.stdout)

    # Played back with its chunk infos into another stream: the new recording's lines carry the
    # original counters, times and rate.
    again = os.path.join(TMP, "again.wav")
    rec = start("record", "ToolsReplay", path_arg(again), "--wait")
    wait_for_reader("ToolsReplay")
    code, text = run("play", path_arg(out), "ToolsReplay", "--chunks", "--seconds", "1")
    check(code == 0, "play --chunks: %d %s" % (code, text))
    code, text = finish(rec)
    check(code == 0, "record of the replay: %d %s" % (code, text))
    replay = csv_lines(os.path.join(TMP, "again.chunks.csv"))
    check(len(replay) > 20, "%d lines of the replay" % len(replay))
    bad = [l for l in replay if float(l["sample_rate"]) != RATE or l["validity"] != "A" or
           int(l["total_points"]) != int(l["point"]) or
           abs(float(l["unix_time"]) - (t0 + int(l["total_points"]) / RATE)) > 2e-6]
    check(not bad, "replayed chunk infos differ from the recording's: %s" % bad[:2])


def killed_recorder_leaves_a_readable_file():
    stream = "ToolsKill"
    out = os.path.join(TMP, "killed.wav")
    rec = start("record", stream, path_arg(out), "--wait", "--format", "s16")
    wait_for_reader(stream)
    tone = start("tone", stream, "--seconds", "8")
    time.sleep(5.0)
    os.killpg(rec.pid, signal.SIGKILL)
    rec.wait()
    ctrl_c(tone)
    finish(tone)
    r = subprocess.run(["sox", out, "-n", "stat"], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True)
    check(r.returncode == 0, "sox reads the killed recording: " + r.stdout)
    samples = int(soxi(out, "-s") or 0)
    # Brought up to date every 2 s: at least 2 of the 5 seconds are declared.
    check(2 * 48000 <= samples <= 6 * 48000, "killed recording declares %d points" % samples)
    with wave.open(out, "rb") as w:
        check(w.getnframes() == samples and len(w.readframes(samples)) == samples * 4,
              "wave reads all %d declared points" % samples)
    lines = csv_lines(os.path.join(TMP, "killed.chunks.csv"))
    check(len(lines) > 50, "the killed recording's chunk infos: %d lines" % len(lines))


def pipes_through_sox():
    """sox -> play - -> stream -> record - -> sox: the samples come through unchanged, in every
    encoding, and --channels picks and orders the channels."""
    src = ["sox", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32", "-t", "raw",
           "-", "synth", "1", "sine", "440", "sine", "1250", "gain", "-3"]
    sent = subprocess.run(src, stdout=subprocess.PIPE, check=True).stdout
    want = struct.unpack("<%df" % (len(sent) // 4), sent)
    cases = [("f32", "floating-point", 32, "2,1", 1e-9), ("s24", "signed", 24, "2", 1.0 / (1 << 23)),
             ("s16", "signed", 16, "1,2", 1.0 / (1 << 15))]
    for fmt, sox_enc, bits, channels, step in cases:
        stream = "ToolsPipe" + fmt
        got_wav = os.path.join(TMP, "pipe-%s.wav" % fmt)
        rec = subprocess.Popen(
            "%s | sox -t raw -r 48000 -c %d -e %s -b %d - %s" % (
                " ".join(cmd("record", stream, "-", "--wait", "--format", fmt, "--channels",
                             channels)), len(channels.split(",")), sox_enc, bits, got_wav),
            shell=True, stderr=subprocess.PIPE, text=True, start_new_session=True)
        wait_for_reader(stream)
        play = subprocess.run(cmd("play", "-", stream, "--format", "f32", "--rate", "48000",
                                  "--channels", "2"), input=sent, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=60)
        check(play.returncode == 0, "play - (%s): %s" % (fmt, play.stdout))
        _, said = rec.communicate(timeout=60)
        check(rec.returncode == 0 and "Recorded 48000 points" in said, "record - | sox (%s): %s"
              % (fmt, said))
        # sox's own reading of what arrived, as floats.
        back = subprocess.run(["sox", got_wav, "-t", "raw", "-e", "floating-point", "-b", "32",
                               "-"], stdout=subprocess.PIPE, check=True).stdout
        got = struct.unpack("<%df" % (len(back) // 4), back)
        picks = [int(c) - 1 for c in channels.split(",")]
        expect = [want[2 * k + c] for k in range(48000) for c in picks]
        bad = [i for i in range(min(len(got), len(expect))) if abs(got[i] - expect[i]) > step]
        check(len(got) == len(expect) and not bad, "%s through the pipes: %d of %d values, %d differ"
              " (first %s)" % (fmt, len(got), len(expect), len(bad),
                               [(i, got[i], expect[i]) for i in bad[:3]]))


def overruns_counted():
    """A reader that is stopped holds the writer back: the writes that had to wait show as
    overruns, and the fill at 100%."""
    stream = "ToolsOverrun"
    rec = start("record", stream, path_arg(os.path.join(TMP, "overrun.wav")), "--wait", "--no-chunks")
    wait_for_reader(stream)
    os.killpg(rec.pid, signal.SIGSTOP)
    try:
        tone = start("tone", stream, "--seconds", "4", "--rate", "192000")
        time.sleep(2.5)  # the ring (131072 points of two channels) is full after 0.7 s
        code, text = run("monitor", stream, "--seconds", "1", "--interval", "400")
        rows = [l.split() for l in text.splitlines() if l.startswith(stream)]
        check(code == 0 and rows and int(rows[-1][5]) >= 1 and int(rows[-1][4][:-1]) >= 95,
              "monitor shows the stopped reader's overruns and fill: %s" % text)
    finally:
        os.killpg(rec.pid, signal.SIGCONT)
    finish(tone)
    ctrl_c(rec)
    finish(rec)


def monitor_in_tmux():
    """monitor drawn in an 80-column terminal (tmux), read back with capture-pane: the columns
    on one line, four channels' levels, points per second within 0.5% of 48000, the reader's lag."""
    if WINE or not shutil.which("tmux"):
        return
    sock = "sonvexa-check-%d" % os.getpid()
    tmux = ["tmux", "-L", sock, "-f", "/dev/null"]
    tone = start("tone", "ToolsTmux", "--seconds", "12", "--channels", "4", "--amplitude", "0.25")
    rec = start("record", "ToolsTmux", path_arg(os.path.join(TMP, "tmux.wav")), "--no-chunks",
                "--wait")
    wait_for_reader("ToolsTmux")
    try:
        subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "24",
                               "%s monitor ToolsTmux --interval 250" % SONVEXA], check=True)
        time.sleep(7.0)
        shown = subprocess.run(tmux + ["capture-pane", "-p"], stdout=subprocess.PIPE,
                               text=True).stdout
    finally:
        subprocess.run(tmux + ["kill-server"], stderr=subprocess.DEVNULL)
        finish(tone)
        ctrl_c(rec)
        finish(rec)
    rows = [l for l in shown.splitlines() if l.strip()]
    check(len(rows) == 3, "header, stream and reader lines, redrawn in place: %r" % shown)
    if len(rows) == 3:
        head, line, reader = rows
        check(head.split()[:6] == ["STREAM", "STATE", "POINTS/S", "RATE", "Hz", "FILL"], head)
        f = line.split()
        check(len(line) <= 80 and f[0] == "ToolsTmux" and f[1] == "writing" and
              47760 <= float(f[2]) <= 48240 and f[3] == "48000" and f[5] == "0" and
              f[6:] == ["-12.0"] * 4, "stream line: %r" % line)
        check(reader.startswith('  reader "sonvexa record" ') and "ms behind" in reader, reader)


try:
    record_tone(pcm16=False)
    record_tone(pcm16=True)
    play_and_record()
    stopped_by_ctrl_c()
    monitor()
    short_recording()
    tone_chunk_info()
    full_disk()
    broadcast_wave_and_chunk_infos()
    killed_recorder_leaves_a_readable_file()
    pipes_through_sox()
    overruns_counted()
    monitor_in_tmux()
finally:
    restore_ini()
    if OWN_PREFIX:
        subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
    shutil.rmtree(TMP, ignore_errors=True)
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
