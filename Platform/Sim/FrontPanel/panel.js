// The VELIR front panel: everything here goes through velir-sim's HTTP control API (see the
// README's API table). The page polls /api/state a few times a second and fetches the rest only
// when the state says it changed.
"use strict";

const $ = (id) => document.getElementById(id);
const DECADES = ["0.1 Ω", "1 Ω", "10 Ω", "100 Ω", "1 kΩ", "10 kΩ", "100 kΩ", "1 MΩ"];
const RELAYS = 6;
const SCREEN_W = 320;
const SCREEN_H = 240;
const POLL_MS = 200;         // while velir-sim answers
const RETRY_MS = 500;        // while it does not
const STOPPED_AFTER_MS = 2000; // no connection for this long: velir-sim has stopped
const TRACE_MS = 1000;

// --- HTTP -------------------------------------------------------------------------------------
class ApiError extends Error {
  constructor(message, status, body) {
    super(message);
    this.status = status; // 0: no connection
    this.body = body;
  }
}

async function request(path, { method = "GET", body, timeoutMs = 4000 } = {}) {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  try {
    const init = { method, signal: abort.signal, cache: "no-store" };
    if (body !== undefined) {
      init.body = JSON.stringify(body);
      init.headers = { "Content-Type": "application/json" };
    }
    let response;
    try {
      response = await fetch(path, init);
    } catch (e) {
      throw new ApiError(abort.signal.aborted ? "no answer in time" : "no connection", 0);
    }
    return response;
  } finally {
    clearTimeout(timer);
  }
}

async function api(path, options) {
  const response = await request(path, options);
  const body = await response.json().catch(() => ({}));
  if (!response.ok) throw new ApiError(body.error || `HTTP ${response.status}`, response.status, body);
  return body;
}

// --- formatting -------------------------------------------------------------------------------
// digits: significant digits to show (by default as many as an ohmmeter of 1 mΩ resolution).
function formatOhms(ohms, digits) {
  if (ohms === null || ohms === undefined) return "open";
  if (!Number.isFinite(ohms)) return "—";
  const a = Math.abs(ohms);
  const [scale, unit, decimals] = a >= 1e6 ? [1e6, "MΩ", 7] : a >= 1e3 ? [1e3, "kΩ", 6] : [1, "Ω", 4];
  const text = digits ? (ohms / scale).toPrecision(digits) : (ohms / scale).toFixed(decimals);
  return `${text} ${unit}`;
}

function formatShortOhms(ohms) {
  if (ohms === null) return "open";
  const a = Math.abs(ohms);
  if (a >= 1e6) return +(ohms / 1e6).toPrecision(5) + " MΩ";
  if (a >= 1e3) return +(ohms / 1e3).toPrecision(5) + " kΩ";
  return +ohms.toPrecision(5) + " Ω";
}

// --- connection -------------------------------------------------------------------------------
const link = {
  failingSince: 0,
  pid: null,
  restartWanted: null, // the firmware process a reset button waits to see gone
};

function setLink(state, text) {
  const el = $("link");
  el.dataset.state = state;
  el.textContent = text;
  $("stopped").hidden = state !== "stopped";
  for (const id of ["reset", "power-cycle", "battery"]) $(id).disabled = state !== "connected";
}

async function pollState() {
  let next = POLL_MS;
  try {
    const state = await api("/api/state", { timeoutMs: 3000 });
    link.failingSince = 0;
    // A new firmware process (a reset, or velir-sim started anew) shows as a new pid.
    if (link.pid !== null && state.pid !== link.pid) onRestart(state.boot);
    link.pid = state.pid;
    const waiting = link.restartWanted !== null && state.pid === link.restartWanted;
    if (!waiting) link.restartWanted = null;
    if (state.running && !waiting) setLink("connected", "connected");
    else setLink("restarting", "firmware starting…");
    showState(state);
  } catch (e) {
    next = RETRY_MS;
    if (e.status > 0) {
      // velir-sim answers, the firmware does not (yet).
      setLink("restarting", "firmware does not answer");
    } else {
      if (!link.failingSince) link.failingSince = Date.now();
      if (Date.now() - link.failingSince >= STOPPED_AFTER_MS) setLink("stopped", "velir-sim stopped");
      else setLink("restarting", "reconnecting…");
    }
  }
  setTimeout(pollState, next);
}

function onRestart(boot) {
  consoleLine("meta", `— the firmware started again (boot ${boot}) —`);
  relays.key = null; // everything about the relays is read anew
  lcd.frame = null;
}

// --- state ------------------------------------------------------------------------------------
function showState(s) {
  $("identity").textContent = `pid ${s.pid} · ${s.time_mode} · ${Math.round(s.time_ms / 1000)} s`;
  $("boot").textContent = s.boot;
  $("serial-port").textContent = s.serial_port ? (s.serial_port.link || s.serial_port.path) : "—";
  $("sleep").textContent = s.asleep ? "asleep" : "running";
  $("sleep").className = s.asleep ? "lamp on" : "";
  const led = $("led");
  const light = s.led && !s.led.dark ? Math.max(0, 1 - s.led.compare / 65535) : 0;
  led.style.background = light > 0 ? `rgba(80, 230, 120, ${0.15 + 0.85 * light})` : "";
  led.style.boxShadow = light > 0 ? `0 0 ${4 + 10 * light}px rgba(80, 230, 120, ${light})` : "";
  led.title = s.led ? `compare ${s.led.compare}${s.led.dark ? ", dark" : ""}` : "";
  if (!battery.dragging) {
    $("battery").value = s.battery_volts;
    $("battery-value").textContent = s.battery_volts.toFixed(2) + " V";
  }
  showRelays(s);
  lcd.update(s);
}

// --- relay board ------------------------------------------------------------------------------
const relays = { key: null, firmwareOhms: null, trueOhms: null };

function buildRelayTable() {
  const head = $("relay-head");
  for (let g = DECADES.length - 1; g >= 0; --g) {
    const th = document.createElement("th");
    th.textContent = DECADES[g];
    head.appendChild(th);
  }
  const body = document.querySelector("#relays tbody");
  for (let r = 0; r < RELAYS; ++r) {
    const tr = document.createElement("tr");
    const name = document.createElement("td");
    name.className = "name";
    name.textContent = `K${r}`;
    tr.appendChild(name);
    for (let g = DECADES.length - 1; g >= 0; --g) {
      const td = document.createElement("td");
      const cell = document.createElement("span");
      cell.className = "relay";
      cell.id = `relay-${g}-${r}`;
      cell.dataset.group = g;
      cell.dataset.relay = r;
      cell.textContent = "·";
      td.appendChild(cell);
      tr.appendChild(td);
    }
    body.appendChild(tr);
  }
}

function showRelays(s) {
  const groups = (s.relays || "").split(",");
  for (let g = 0; g < DECADES.length; ++g)
    for (let r = 0; r < RELAYS; ++r) {
      const closed = groups[g] !== undefined && groups[g][r] === "1";
      const cell = $(`relay-${g}-${r}`);
      cell.classList.toggle("closed", closed);
      cell.dataset.closed = closed ? "1" : "0";
    }
  $("bypass").textContent = s.bypass === "short" ? "short loop" : "long loop";
  $("coil-supply").textContent = s.coil_supply ? "on" : "off";
  $("coil-supply").classList.toggle("on", !!s.coil_supply);
  relays.trueOhms = s.resistance_ohms;
  $("ohms-true").textContent = formatOhms(s.resistance_ohms);
  showDifference();

  const key = `${s.pid}|${s.relays}|${s.bypass}|${s.coil_supply}`;
  if (key !== relays.key && s.running) {
    relays.key = key;
    refreshRelayDetails(!s.coil_supply);
  }
}

function showDifference() {
  const t = relays.trueOhms;
  const f = relays.firmwareOhms;
  $("ohms-diff").textContent =
    Number.isFinite(t) && Number.isFinite(f) ? `${(f - t >= 0 ? "+" : "") + ((f - t) * 1000).toFixed(1)} mΩ` : "—";
}

async function refreshRelayDetails(withFirmware) {
  try {
    const [pulses, transitions] = await Promise.all([
      api("/api/relays/pulses"),
      api("/api/relays/transitions?count=4"),
    ]);
    showPulses(pulses);
    drawTransitions(transitions.operations);
  } catch (e) {
    // The next change of state tries again.
  }
  if (withFirmware) refreshFirmwareOhms();
}

function showPulses(p) {
  let total = p.bypass;
  for (let g = 0; g < p.groups.length; ++g)
    for (let r = 0; r < p.groups[g].length; ++r) {
      const cell = $(`relay-${g}-${r}`);
      cell.textContent = p.groups[g][r];
      cell.title = `${DECADES[g]} decade, relay K${r}: ${p.groups[g][r]} coil pulses`;
      total += p.groups[g][r];
    }
  $("bypass-pulses").textContent = `(${p.bypass} pulses)`;
  $("pulses-total").textContent = total;
}

// What the firmware says is at the terminals, asked the way a host asks it.
async function refreshFirmwareOhms() {
  try {
    const answer = await scpi("SOUR:RES:ACT?", { errors: false, timeoutMs: 2000 });
    const value = parseFloat(answer.reply);
    relays.firmwareOhms = Number.isFinite(value) ? value : null;
    // In the ohmmeter's units, with no more digits than the firmware sent.
    const digits = (String(answer.reply).split(/e/i)[0].match(/\d/g) || []).length;
    $("ohms-firmware").textContent = Number.isFinite(value) ? formatOhms(value, digits) : answer.reply ?? "no reply";
    $("ohms-firmware").title = `the firmware's reply: ${answer.reply}`;
  } catch (e) {
    relays.firmwareOhms = null;
    $("ohms-firmware").textContent = "—";
    $("ohms-firmware").title = e.message;
  }
  showDifference();
}

// Small multiples: one panel per switching operation, the resistance on a log scale, the time
// from the first coil pulse; a red band where the terminals were open.
function drawTransitions(ops) {
  const canvas = $("transitions");
  const ratio = window.devicePixelRatio || 1;
  const cssW = canvas.clientWidth || 640;
  const cssH = canvas.clientHeight || 170;
  canvas.width = cssW * ratio;
  canvas.height = cssH * ratio;
  const g = canvas.getContext("2d");
  g.scale(ratio, ratio);
  g.clearRect(0, 0, cssW, cssH);
  g.font = "11px 'DejaVu Sans', sans-serif";
  if (!ops.length) {
    g.fillStyle = "#8a949f";
    g.fillText("no switching operation yet", 12, cssH / 2);
    return;
  }
  const slots = 4;
  const w = cssW / slots;
  ops.slice(-slots).forEach((op, i) => {
    const x0 = i * w + 8, x1 = (i + 1) * w - 8, y0 = 30, y1 = cssH - 20;
    const end = op.end_ms ?? op.samples.at(-1)?.[0] ?? op.start_ms;
    const t0 = op.start_ms - 5, t1 = Math.max(end + 5, t0 + 1);
    const finite = op.samples.map((s) => s[1]).filter((v) => v !== null && v > 0);
    let lo = Math.min(...finite), hi = Math.max(...finite);
    if (!finite.length) { lo = 1; hi = 10; }
    lo = Math.log10(lo) - 0.15;
    hi = Math.log10(hi) + 0.15;
    const X = (t) => x0 + ((t - t0) / (t1 - t0)) * (x1 - x0);
    const Y = (v) => y1 - ((Math.log10(v) - lo) / (hi - lo)) * (y1 - y0);

    g.strokeStyle = "#343b44";
    g.strokeRect(x0, y0, x1 - x0, y1 - y0);
    g.fillStyle = "#d8dde3";
    g.fillText(`→ ${formatShortOhms(op.to_ohms)}`, x0, 12);
    g.fillStyle = "#8a949f";
    g.fillText(`${op.pulses} pulses, ${op.moves} moved`, x0, 25);
    g.fillText(`${(end - op.start_ms).toFixed(0)} ms`, x1 - 34, cssH - 6);
    if (finite.length) {
      g.fillText(formatShortOhms(Math.pow(10, hi - 0.15)), x0 + 3, y0 + 11);
      if (hi - lo > 0.31) g.fillText(formatShortOhms(Math.pow(10, lo + 0.15)), x0 + 3, y1 - 3);
    }

    g.lineWidth = 1.5;
    for (let k = 0; k < op.samples.length; ++k) {
      const [t, v] = op.samples[k];
      const tn = k + 1 < op.samples.length ? op.samples[k + 1][0] : t1;
      const xa = X(Math.max(t, t0)), xb = X(Math.min(tn, t1));
      if (v === null) {
        g.fillStyle = "rgba(240, 82, 79, 0.55)";
        g.fillRect(xa, y0, Math.max(1, xb - xa), y1 - y0);
        continue;
      }
      g.strokeStyle = "#4fb3ff";
      g.beginPath();
      g.moveTo(xa, Y(v));
      g.lineTo(xb, Y(v));
      const nv = k + 1 < op.samples.length ? op.samples[k + 1][1] : null;
      if (k + 1 < op.samples.length && nv !== null) g.lineTo(xb, Y(nv));
      g.stroke();
    }
    if (op.invalid_pulses) {
      g.fillStyle = "#f0524f";
      g.fillText(`${op.invalid_pulses} refused`, x1 - 60, 25);
    }
  });
}

// --- screen and touch -------------------------------------------------------------------------
const lcd = {
  frame: null,    // the display state the shown picture belongs to
  loading: false,
  missing: false, // velir-sim has no display model

  // The display's counters change with every write to the panel; the picture is fetched only
  // then (and revalidated with its ETag, so an unchanged one is not sent again).
  update(s) {
    const d = s.display;
    if (!d) {
      if (!this.missing && this.frame === null) this.fetch(`${s.pid}`);
      return;
    }
    const frame = [s.pid, d.frames_drawn, d.pixels_written, d.backlight, d.on, d.asleep, d.in_reset].join("|");
    const dark = !d.on || !d.backlight || d.asleep;
    $("screen-info").textContent = `frame ${d.frames_drawn}${dark ? " · dark (" + (!d.backlight ? "backlight off" : !d.on ? "display off" : "asleep") + ")" : ""}`;
    if (frame !== this.frame && !this.loading) this.fetch(frame);
  },

  async fetch(frame) {
    this.loading = true;
    try {
      const response = await fetch("/api/screen.png", { cache: "no-cache" });
      if (response.status === 404) {
        this.missing = true;
        this.note("this velir-sim has no display model");
        return;
      }
      if (!response.ok) return;
      const picture = await createImageBitmap(await response.blob(), {
        colorSpaceConversion: "none",
        premultiplyAlpha: "none",
      });
      const g = $("screen").getContext("2d");
      g.imageSmoothingEnabled = false;
      g.drawImage(picture, 0, 0, SCREEN_W, SCREEN_H);
      this.frame = frame;
      $("screen").dataset.frame = frame;
      this.note(null);
    } catch (e) {
      // The next poll tries again.
    } finally {
      this.loading = false;
    }
  },

  note(text) {
    $("screen-note").hidden = !text;
    $("screen-note").textContent = text || "";
  },
};

// A press, its moves and its release, with the times the user took, sent as one gesture.
const touch = {
  points: null, // [[x, y, ms since the press], ...] while pressed
  start: 0,

  position(event) {
    const rect = $("screen").getBoundingClientRect();
    const x = Math.floor(((event.clientX - rect.left) / rect.width) * SCREEN_W);
    const y = Math.floor(((event.clientY - rect.top) / rect.height) * SCREEN_H);
    return [Math.min(SCREEN_W - 1, Math.max(0, x)), Math.min(SCREEN_H - 1, Math.max(0, y))];
  },

  down(event) {
    if (event.button !== 0) return;
    event.preventDefault();
    $("screen").setPointerCapture(event.pointerId);
    this.start = performance.now();
    this.points = [[...this.position(event), 0]];
  },

  move(event) {
    const [x, y] = this.position(event);
    $("screen-pointer").textContent = `x ${x}, y ${y}`; // where a test or a script would touch
    if (!this.points) return;
    const last = this.points.at(-1);
    const ms = Math.round(performance.now() - this.start);
    if ((x !== last[0] || y !== last[1]) && ms - last[2] >= 10) this.points.push([x, y, ms]);
  },

  async up(event) {
    if (!this.points) return;
    const end = Math.round(performance.now() - this.start);
    const points = [...this.points, [...this.position(event), end]];
    this.points = null;
    const first = points[0];
    const moved = points.some((p) => Math.abs(p[0] - first[0]) > 2 || Math.abs(p[1] - first[1]) > 2);
    // A drag is the points with their times since the press; the finger lifts at the last one.
    let path = points;
    if (path.length > 1000) path = path.filter((p, i) => i % Math.ceil(points.length / 999) === 0).concat([points.at(-1)]);
    path.at(-1)[2] = Math.max(path.at(-1)[2], 1);
    const body = moved ? { path } : { x: first[0], y: first[1], ms: Math.max(end, 1) };
    try {
      await api("/api/touch", { method: "POST", body, timeoutMs: 10000 + end });
    } catch (e) {
      $("screen-info").textContent = `touch not delivered: ${e.message}`;
    }
  },

  cancel() {
    this.points = null;
  },
};

// --- SCPI console -----------------------------------------------------------------------------
let scpiQueue = Promise.resolve();

// One exchange at a time, in order, whoever asks (the console, the firmware reading).
function scpi(command, { errors = true, timeoutMs = 10000 } = {}) {
  const channel = $("console-channel").value;
  const run = () =>
    api("/api/scpi", {
      method: "POST",
      body: { command, channel, errors, timeout_ms: timeoutMs },
      timeoutMs: timeoutMs + 2000 + (errors ? 4000 : 0),
    });
  const result = scpiQueue.then(run, run);
  scpiQueue = result.catch(() => {});
  return result;
}

const consoleHistory = {
  key: "velir.console.history",
  items: [],
  at: 0,
  load() {
    try {
      this.items = JSON.parse(localStorage.getItem(this.key) || "[]");
    } catch (e) {
      this.items = [];
    }
    this.at = this.items.length;
  },
  add(command) {
    if (this.items.at(-1) !== command) this.items.push(command);
    this.items = this.items.slice(-200);
    this.at = this.items.length;
    try {
      localStorage.setItem(this.key, JSON.stringify(this.items));
    } catch (e) {
      // A page without storage keeps its history for this visit only.
    }
  },
  step(delta, input) {
    const at = Math.min(this.items.length, Math.max(0, this.at + delta));
    if (at === this.at) return;
    this.at = at;
    input.value = this.items[at] ?? "";
    input.setSelectionRange(input.value.length, input.value.length);
  },
};

function consoleLine(kind, text) {
  const log = $("console-log");
  const line = document.createElement("div");
  line.className = kind;
  line.textContent = text;
  log.appendChild(line);
  while (log.childElementCount > 500) log.firstElementChild.remove();
  log.scrollTop = log.scrollHeight;
  return line;
}

function asksSomething(command) {
  return /\?/.test(command.replace(/"[^"]*"|'[^']*'/g, ""));
}

let consolePending = 0; // commands sent and not answered yet (shown as data-busy)

function setBusy(delta) {
  consolePending += delta;
  if (consolePending) $("console-log").dataset.busy = consolePending;
  else delete $("console-log").dataset.busy;
}

async function sendCommand(command) {
  consoleHistory.add(command);
  const sent = consoleLine("cmd", command);
  sent.dataset.pending = "";
  setBusy(+1);
  try {
    const answer = await scpi(command, { errors: $("console-errors").checked });
    if (answer.reply !== null) consoleLine("reply", answer.reply);
    else if (asksSomething(command)) consoleLine("none", "(no reply)");
    for (const error of answer.errors) consoleLine("err", error);
  } catch (e) {
    consoleLine("err", `${e.message}`);
  }
  delete sent.dataset.pending;
  setBusy(-1);
  refreshFirmwareOhms();
}

function setUpConsole() {
  consoleHistory.load();
  const input = $("console-input");
  $("console-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const command = input.value.trim();
    if (!command) return;
    input.value = "";
    sendCommand(command);
  });
  input.addEventListener("keydown", (event) => {
    if (event.key === "ArrowUp") {
      event.preventDefault();
      consoleHistory.step(-1, input);
    } else if (event.key === "ArrowDown") {
      event.preventDefault();
      consoleHistory.step(+1, input);
    }
  });
}

// --- board controls ---------------------------------------------------------------------------
const battery = { dragging: false };

function setUpBoard() {
  const slider = $("battery");
  slider.addEventListener("input", () => {
    battery.dragging = true;
    $("battery-value").textContent = Number(slider.value).toFixed(2) + " V";
  });
  slider.addEventListener("change", async () => {
    try {
      await api("/api/battery", { method: "POST", body: { volts: Number(slider.value) } });
    } catch (e) {
      consoleLine("err", `battery: ${e.message}`);
    }
    battery.dragging = false;
  });
  for (const [id, action] of [["reset", "reset"], ["power-cycle", "power-cycle"]]) {
    $(id).addEventListener("click", async () => {
      try {
        const answer = await api(`/api/${action}`, { method: "POST" });
        link.restartWanted = link.pid; // until a new firmware process answers
        setLink("restarting", `${action}…`);
        consoleLine("meta", `— ${action} —`);
      } catch (e) {
        consoleLine("err", `${action}: ${e.message}`);
      }
    });
  }
}

// --- trace ------------------------------------------------------------------------------------
let traceText = "";

function showTrace(lines) {
  const text = lines.join("\n");
  if (text === traceText) return;
  traceText = text;
  const pre = $("trace");
  const atBottom = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 4;
  pre.replaceChildren();
  for (const line of lines) {
    // The trace colours errors red and highlights cyan with terminal escapes.
    const span = document.createElement("span");
    if (line.includes("\x1b[31m") || line.includes("\x1b[91m")) span.className = "red";
    else if (line.includes("\x1b[36m") || line.includes("\x1b[96m")) span.className = "cyan";
    span.textContent = line.replace(/\x1b\[[0-9;]*m/g, "").replace(/\r$/, "") + "\n";
    pre.appendChild(span);
  }
  if (atBottom) pre.scrollTop = pre.scrollHeight;
}

async function pollTrace() {
  try {
    showTrace((await api("/api/trace?lines=80")).lines);
  } catch (e) {
    // Shown by the connection state.
  }
  setTimeout(pollTrace, TRACE_MS);
}

// --- start ------------------------------------------------------------------------------------
function start() {
  buildRelayTable();
  drawTransitions([]);
  setUpConsole();
  setUpBoard();
  const canvas = $("screen");
  canvas.addEventListener("pointerdown", (e) => touch.down(e));
  canvas.addEventListener("pointermove", (e) => touch.move(e));
  canvas.addEventListener("pointerup", (e) => touch.up(e));
  canvas.addEventListener("pointercancel", () => touch.cancel());
  canvas.addEventListener("pointerleave", () => ($("screen-pointer").textContent = ""));
  canvas.addEventListener("contextmenu", (e) => e.preventDefault());
  pollState();
  pollTrace();
}

start();
