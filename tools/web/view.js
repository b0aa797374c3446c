// The Sonvexa web view: the stream list and event history as the server sends them, and per
// viewed stream its levels, waveform, spectrum and a scrolling spectrogram. Everything arrives
// on one event stream (/api/live); the selection lives in the address's #fragment.
"use strict";

const SPEC_W = 600, SPEC_H = 256, AXIS_W = 56, TIME_H = 18;
const WAVE_W = 360, WAVE_H = 120, BAR_W = 22;

const state = {
  selected: [],  // stream IDs, in the order they were chosen
  fft: 2048,
  palette: "heat",
  scale: [-120, 0],
  panes: new Map(),
  source: null,
  connected: false,
  error: "",
  list: null,
  taps: [],
  events: [],
};
window.svxView = state;

function $(id) { return document.getElementById(id); }
function el(tag, attrs, text) {
  const e = document.createElement(tag);
  for (const k in attrs || {}) e.setAttribute(k, attrs[k]);
  if (text !== undefined) e.textContent = text;
  return e;
}

// ---- Selection in the address --------------------------------------------------------------
function readFragment() {
  const p = new URLSearchParams(location.hash.slice(1));
  state.selected = p.getAll("stream");
  const fft = parseInt(p.get("fft") || "", 10);
  if ([256, 512, 1024, 2048, 4096, 8192, 16384].includes(fft)) state.fft = fft;
  if (p.get("palette")) state.palette = p.get("palette");
  if (p.get("scale")) state.scale = p.get("scale").split(",").map(Number);
}
function writeFragment() {
  const p = new URLSearchParams();
  for (const id of state.selected) p.append("stream", id);
  p.set("fft", state.fft);
  p.set("palette", state.palette);
  p.set("scale", state.scale.join(","));
  history.replaceState(null, "", "#" + p.toString());
}

// ---- Colours -------------------------------------------------------------------------------
function lerpStops(stops, t) {
  const x = t * (stops.length - 1), i = Math.min(Math.floor(x), stops.length - 2), f = x - i;
  return stops[i].map((v, k) => Math.round(v + (stops[i + 1][k] - v) * f));
}
const PALETTES = {
  heat: [[0, 0, 0], [40, 0, 90], [170, 0, 60], [240, 90, 0], [255, 210, 40], [255, 255, 255]],
  ocean: [[5, 10, 30], [20, 40, 120], [0, 130, 170], [60, 200, 150], [220, 250, 120]],
  grey: [[0, 0, 0], [255, 255, 255]],
};
function paletteTable(name) {
  const stops = PALETTES[name] || PALETTES.heat, lut = [];
  for (let i = 0; i < 256; i++) lut.push(lerpStops(stops, i / 255));
  return lut;
}
let lut = paletteTable("heat");

// ---- Streams table -------------------------------------------------------------------------
function fmtTime(t) {
  if (t === null || t === undefined) return "–";
  return new Date(t * 1000).toISOString().replace("T", " ").replace("Z", "");
}
function renderStreams() {
  const body = $("stream-rows");
  body.textContent = "";
  const list = state.list;
  if (!list || !list.table || list.streams.length === 0) {
    const td = el("td", { colspan: 11 },
      list && list.table ? "no streams open" : "no streams (no process has the Sonvexa library loaded)");
    body.appendChild(el("tr")).appendChild(td);
    return;
  }
  const taps = new Map(state.taps.map((t) => [t.stream_id, t]));
  for (const s of list.streams) {
    const tr = el("tr", { "data-stream": s.stream_id });
    const box = el("input", { type: "checkbox" });
    box.checked = state.selected.includes(s.stream_id);
    box.addEventListener("change", () => toggleStream(s.stream_id, box.checked));
    tr.appendChild(el("td")).appendChild(box);
    tr.appendChild(el("td", {}, s.stream_id));
    tr.appendChild(el("td", {}, s.description));
    tr.appendChild(el("td", { class: "num" }, s.sample_rate === null ? "–" : String(s.sample_rate)));
    tr.appendChild(el("td", { class: "num" }, String(s.channels)));
    tr.appendChild(el("td", {}, s.writer_open ? "open (" + s.writer_instance + ")" : "closed"));
    tr.appendChild(el("td", { class: "num" }, Math.round(s.fill_level * 100 / 255) + " %"));
    tr.appendChild(el("td", { class: "num" }, s.peaks.map((p) => (p === null ? "–" : p.toFixed(3))).join(" ")));
    tr.appendChild(el("td", {}, s.readers.map((r) =>
      r.name + " [" + r.slot + "] " + (r.behind === null ? "?" : r.behind)).join(", ") || "none"));
    const tap = taps.get(s.stream_id);
    tr.appendChild(el("td", {}, tap ? fmtTime(tap.time) : "(viewed streams)"));
    tr.appendChild(el("td", {}, tap && tap.latitude !== undefined
      ? tap.latitude.toFixed(5) + ", " + tap.longitude.toFixed(5) + ", " + tap.altitude + " m" : "–"));
    body.appendChild(tr);
  }
}

function renderEvents() {
  const ol = $("event-list");
  ol.textContent = "";
  const events = state.events.slice().reverse();  // newest first
  for (const e of events) ol.appendChild(el("li", {}, e.time + "  " + e.text));
  if (events.length === 0) ol.appendChild(el("li", {}, "no events"));
}

function toggleStream(id, on) {
  state.selected = state.selected.filter((s) => s !== id);
  if (on) state.selected.push(id);
  writeFragment();
  connect();
}

// ---- One stream's pane ---------------------------------------------------------------------
class Pane {
  constructor(id) {
    this.id = id;
    this.rate = 0;
    this.fft = 0;
    this.columns = 0;
    this.lastColumn = null;  // dB of the newest column, Float32Array
    this.times = [];  // {x, t}: where on the spectrogram a time mark goes
    this.nextMark = null;
    this.root = el("div", { class: "pane", "data-stream": id });
    this.title = this.root.appendChild(el("h3", {}, id));
    this.note = this.root.appendChild(el("div", { class: "note" }));
    const row = this.root.appendChild(el("div", { class: "row" }));
    this.bars = row.appendChild(el("canvas", { width: BAR_W * 4 + 30, height: WAVE_H * 2 + 8, class: "levels" }));
    const col = row.appendChild(el("div"));
    this.wave = col.appendChild(el("canvas", { width: WAVE_W, height: WAVE_H, class: "waveform" }));
    this.spectrum = col.appendChild(el("canvas", { width: WAVE_W, height: WAVE_H, class: "spectrum" }));
    this.gram = this.root.appendChild(el("canvas",
      { width: AXIS_W + SPEC_W, height: SPEC_H + TIME_H, class: "spectrogram" }));
    const g = this.gram.getContext("2d");
    g.fillStyle = "#000";
    g.fillRect(AXIS_W, 0, SPEC_W, SPEC_H);
  }

  // The spectrogram row (0 at the top) of a frequency, and back.
  rowOfHz(f) { return Math.round((1 - f / (this.rate / 2)) * SPEC_H - 0.5); }
  hzOfRow(y) { return (1 - (y + 0.5) / SPEC_H) * this.rate / 2; }

  drawAxis() {
    const g = this.gram.getContext("2d");
    g.fillStyle = "#fff";
    g.fillRect(0, 0, AXIS_W, SPEC_H + TIME_H);
    g.fillStyle = "#222";
    g.strokeStyle = "#222";
    g.font = "10px sans-serif";
    g.textAlign = "right";
    g.textBaseline = "middle";
    const nyq = this.rate / 2;
    const step = niceStep(nyq / 8);
    for (let f = 0; f <= nyq; f += step) {
      const y = this.rowOfHz(f) + 0.5;
      g.beginPath();
      g.moveTo(AXIS_W - 4, y);
      g.lineTo(AXIS_W, y);
      g.stroke();
      g.fillText(f >= 1000 ? (f / 1000) + " k" : String(f), AXIS_W - 6, Math.min(Math.max(y, 6), SPEC_H - 4));
    }
    g.save();
    g.translate(9, SPEC_H / 2);
    g.rotate(-Math.PI / 2);
    g.textAlign = "center";
    g.fillText("Hz", 0, 0);
    g.restore();
  }

  frame(f) {
    const rateChanged = f.rate !== this.rate || f.fft !== this.fft;
    this.rate = f.rate;
    this.fft = f.fft;
    if (rateChanged) this.drawAxis();
    this.title.textContent = this.id + " — " + f.rate + " Hz, " + f.channels + " ch, FFT " + f.fft +
      (f.time !== null ? ", " + fmtTime(f.time) + " UTC" : "");
    this.drawBars(f.peaks);
    this.drawWave(f.wave);
    for (const c of f.columns) this.addColumn(c, f.hop);
    if (this.lastColumn) this.drawSpectrum();
  }

  drawBars(peaks) {
    const c = this.bars, g = c.getContext("2d"), h = c.height - 16;
    g.clearRect(0, 0, c.width, c.height);
    g.font = "10px sans-serif";
    g.textAlign = "center";
    for (let i = 0; i < peaks.length; i++) {
      const p = peaks[i] || 0, db = p > 0 ? 20 * Math.log10(p) : -Infinity;
      const frac = Math.max(0, Math.min(1, (db + 60) / 60));
      const x = 4 + i * (BAR_W + 4);
      g.fillStyle = "#eee";
      g.fillRect(x, 0, BAR_W, h);
      g.fillStyle = p > 0.7 ? "#e22" : "#2b2";
      g.fillRect(x, h * (1 - frac), BAR_W, h * frac);
      g.fillStyle = "#222";
      g.fillText(peaks.length === 1 ? "mono" : "ch" + i, x + BAR_W / 2, c.height - 4);
    }
    g.textAlign = "left";
    g.fillStyle = "#666";
    const x = 8 + peaks.length * (BAR_W + 4);
    for (const d of [0, -20, -40, -60]) g.fillText(d + " dB", x, Math.max(8, h * (-d / 60)));
  }

  drawWave(wave) {
    const c = this.wave, g = c.getContext("2d");
    g.fillStyle = "#fff";
    g.fillRect(0, 0, c.width, c.height);
    g.strokeStyle = "#ddd";
    for (let i = 0; i <= 4; i++) {
      g.beginPath();
      g.moveTo(0, i * (c.height - 1) / 4 + 0.5);
      g.lineTo(c.width, i * (c.height - 1) / 4 + 0.5);
      g.stroke();
    }
    g.strokeStyle = "#000";
    g.beginPath();
    const n = Math.min(wave.length, c.width * 2);
    for (let i = 0; i < n; i++) {
      const x = i * c.width / n, y = (1 - (wave[i] || 0)) * c.height / 2;
      if (i === 0) g.moveTo(x, y); else g.lineTo(x, y);
    }
    g.stroke();
  }

  drawSpectrum() {
    const c = this.spectrum, g = c.getContext("2d"), db = this.lastColumn, n = db.length;
    g.fillStyle = "#fff";
    g.fillRect(0, 0, c.width, c.height);
    g.strokeStyle = "#eee";
    g.fillStyle = "#888";
    g.font = "9px sans-serif";
    for (let d = 0; d >= -120; d -= 20) {
      const y = (c.height - 1) * d / -120 + 0.5;
      g.beginPath();
      g.moveTo(0, y);
      g.lineTo(c.width, y);
      g.stroke();
      g.fillText(d + " dB", 2, Math.max(9, y - 1));
    }
    g.textAlign = "center";
    const nyq = this.rate / 2, step = niceStep(nyq / 5);
    for (let f = step; f < nyq; f += step) {
      const x = Math.round(f / nyq * c.width) + 0.5;
      g.beginPath();
      g.moveTo(x, 0);
      g.lineTo(x, c.height);
      g.stroke();
      g.fillText(f >= 1000 ? f / 1000 + " kHz" : f + " Hz", x, c.height - 2);
    }
    g.textAlign = "left";
    g.strokeStyle = "#000";
    g.beginPath();
    for (let x = 0; x < c.width; x++) {
      // The loudest bin under each pixel, so that a narrow line is never missed.
      const k0 = Math.floor(x * n / c.width), k1 = Math.max(k0 + 1, Math.floor((x + 1) * n / c.width));
      let best = -Infinity;
      for (let k = k0; k < k1; k++) best = Math.max(best, db[k]);
      const y = Math.min(c.height - 1, (c.height - 1) * best / -120);
      if (x === 0) g.moveTo(x, y); else g.lineTo(x, y);
    }
    g.stroke();
  }

  addColumn(col, hop) {
    const raw = atob(col.db), n = raw.length, db = new Float32Array(n);
    for (let k = 0; k < n; k++) db[k] = -raw.charCodeAt(k) / 2;
    this.lastColumn = db;
    this.columns++;
    const g = this.gram.getContext("2d");
    // Scroll one pixel to the left, then paint the new column at the right edge.
    g.drawImage(this.gram, AXIS_W + 1, 0, SPEC_W - 1, SPEC_H, AXIS_W, 0, SPEC_W - 1, SPEC_H);
    const img = g.createImageData(1, SPEC_H), [lo, hi] = state.scale;
    for (let y = 0; y < SPEC_H; y++) {
      // Bins under this row: the loudest of them.
      const f0 = this.hzOfRow(y + 0.5), f1 = this.hzOfRow(y - 0.5);
      let k0 = Math.floor(f0 / (this.rate / 2) * n), k1 = Math.ceil(f1 / (this.rate / 2) * n);
      k0 = Math.max(0, Math.min(n - 1, k0));
      k1 = Math.max(k0 + 1, Math.min(n, k1));
      let best = -Infinity;
      for (let k = k0; k < k1; k++) best = Math.max(best, db[k]);
      const t = Math.max(0, Math.min(1, (best - lo) / (hi - lo)));
      const rgb = lut[Math.round(t * 255)];
      img.data.set([rgb[0], rgb[1], rgb[2], 255], y * 4);
    }
    g.putImageData(img, AXIS_W + SPEC_W - 1, 0);
    // Time marks from the chunk info's UTC time: every 5 s (or 10, 30, 60 s when slower).
    if (col.time !== null) {
      const perCol = hop / this.rate;
      const every = [1, 2, 5, 10, 30, 60, 300].find((s) => s / perCol >= 90) || 600;
      const mark = Math.floor(col.time / every) * every;
      if (this.nextMark === null) this.nextMark = mark + every;
      if (col.time >= this.nextMark) {
        this.times.push({ column: this.columns, t: this.nextMark });
        this.nextMark = mark + every;
      }
    }
    this.times = this.times.filter((m) => this.columns - m.column < SPEC_W);
    this.drawTimes();
  }

  // The strip below the spectrogram: a tick and the UTC time at each mark, and a faint line
  // across the spectrogram where the mark was painted.
  drawTimes() {
    const g = this.gram.getContext("2d");
    g.fillStyle = "#fff";
    g.fillRect(AXIS_W, SPEC_H, SPEC_W, TIME_H);
    g.font = "10px sans-serif";
    g.textAlign = "center";
    for (const m of this.times) {
      const x = AXIS_W + SPEC_W - 1 - (this.columns - m.column);
      g.fillStyle = "#222";
      g.fillRect(x, SPEC_H, 1, 4);
      const label = new Date(m.t * 1000).toISOString().slice(11, 19);
      const w = g.measureText(label).width;
      if (x - w / 2 >= AXIS_W && x + w / 2 <= AXIS_W + SPEC_W) g.fillText(label, x, SPEC_H + TIME_H - 3);
      if (m.column === this.columns) {
        g.fillStyle = "rgba(255,255,255,0.35)";
        g.fillRect(x, 0, 1, SPEC_H);
      }
    }
  }

  // The frequency of the loudest bin of the newest column.
  peakHz() {
    const db = this.lastColumn;
    if (!db) return null;
    let k = 1;
    for (let i = 1; i < db.length; i++) if (db[i] > db[k]) k = i;
    return k * this.rate / this.fft;
  }
}

function niceStep(x) {
  const p = Math.pow(10, Math.floor(Math.log10(x))), m = x / p;
  return (m < 1.5 ? 1 : m < 3.5 ? 2 : m < 7.5 ? 5 : 10) * p;
}

function syncPanes() {
  const box = $("panes");
  for (const [id, pane] of state.panes) {
    if (!state.selected.includes(id)) {
      pane.root.remove();
      state.panes.delete(id);
    }
  }
  for (const id of state.selected) {
    if (!state.panes.has(id)) {
      const pane = new Pane(id);
      state.panes.set(id, pane);
      box.appendChild(pane.root);
    }
  }
}

// ---- The event stream ----------------------------------------------------------------------
function setStatus(text, bad) {
  const s = $("status");
  s.textContent = text;
  s.className = "status" + (bad ? " bad" : "");
}

function connect() {
  if (state.source) state.source.close();
  syncPanes();
  const p = new URLSearchParams();
  for (const id of state.selected) p.append("stream", id);
  p.set("fft", state.fft);
  const url = "/api/live?" + p.toString();
  const es = new EventSource(url);
  state.source = es;
  state.connected = false;
  es.addEventListener("hello", () => {
    state.connected = true;
    state.error = "";
    setStatus("live" + (state.selected.length ? ", " + state.selected.length + " viewed" : ""), false);
  });
  es.addEventListener("streams", (e) => {
    const d = JSON.parse(e.data);
    state.list = d.list;
    state.taps = d.taps;
    renderStreams();
  });
  es.addEventListener("events", (e) => {
    state.events = JSON.parse(e.data).events;
    renderEvents();
  });
  es.addEventListener("frame", (e) => {
    const f = JSON.parse(e.data), pane = state.panes.get(f.id);
    if (pane) pane.frame(f);
  });
  es.addEventListener("failure", (e) => {
    const f = JSON.parse(e.data), pane = state.panes.get(f.id);
    if (pane) pane.note.textContent = f.error;
  });
  es.onerror = () => {
    if (state.source !== es) return;
    state.connected = false;
    // The event stream does not show why: ask once more as a plain request.
    fetch(url, { headers: { Accept: "application/json" } }).then(async (r) => {
      if (state.source !== es || r.ok) {
        if (r.body) r.body.cancel();
        return;
      }
      const body = await r.json().catch(() => ({}));
      state.error = body.error || r.status + " " + r.statusText;
      setStatus(state.error, true);
      if (r.status === 404 && state.selected.length) {
        // A stream that went away: drop it from the selection, keep the rest.
        const list = await fetch("/api/streams").then((x) => x.json()).catch(() => null);
        if (list) {
          const open = new Set(list.streams.map((s) => s.stream_id));
          state.selected = state.selected.filter((id) => open.has(id));
          writeFragment();
          connect();
        }
      } else {
        es.close();
      }
    }).catch(() => setStatus("the view is not answering; retrying…", true));
  };
}

// A summary for scripts and tests, refreshed every half second.
function publishState() {
  const panes = {};
  for (const [id, p] of state.panes) {
    panes[id] = { rate: p.rate, fft: p.fft, columns: p.columns, peak_hz: p.peakHz() };
  }
  $("state").textContent = JSON.stringify({
    connected: state.connected, error: state.error, selected: state.selected,
    streams: state.list ? state.list.streams.map((s) => s.stream_id) : [], events: state.events.length, panes,
  });
}

function init() {
  readFragment();
  lut = paletteTable(state.palette);
  $("fft").value = String(state.fft);
  $("palette").value = state.palette;
  $("scale").value = state.scale.join(",");
  $("fft").addEventListener("change", (e) => {
    state.fft = parseInt(e.target.value, 10);
    writeFragment();
    connect();
  });
  $("palette").addEventListener("change", (e) => {
    state.palette = e.target.value;
    lut = paletteTable(state.palette);
    writeFragment();
  });
  $("scale").addEventListener("change", (e) => {
    state.scale = e.target.value.split(",").map(Number);
    writeFragment();
  });
  writeFragment();
  connect();
  setInterval(publishState, 500);
}
init();
