// Starts velir-sim on a fresh state folder and Debian's Chromium through Playwright, for the
// front panel tests and the README screenshot.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { inflateSync } from "node:zlib";
import { chromium } from "playwright-core";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

export function simBinary() {
  if (process.env.VELIR_SIM) return process.env.VELIR_SIM;
  for (const preset of ["ci", "debug", "release"]) {
    const candidate = path.join(ROOT, "build", preset, "velir-sim");
    if (existsSync(candidate)) return candidate;
  }
  throw new Error("velir-sim is not built (set VELIR_SIM)");
}

// The browser a user has: CHROMIUM, or chromium on PATH.
export function chromiumBinary() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  try {
    return execFileSync("which", ["chromium"], { encoding: "utf8" }).trim();
  } catch (e) {
    throw new Error("chromium is not on PATH (install Debian's chromium or set CHROMIUM)");
  }
}

export async function waitFor(what, fn, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const value = await fn();
      if (value) return value;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${last ? ": " + last.message : ""}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

export class Sim {
  static async start(extraArgs = []) {
    const sim = new Sim();
    sim.dir = mkdtempSync(path.join(tmpdir(), "velir-panel-"));
    const args = ["--fast", "--state", path.join(sim.dir, "state"), "--http-port", "0", "--scpi-port", "0",
      "--serial", "4711", "--trace", path.join(sim.dir, "trace.log"), ...extraArgs];
    sim.proc = spawn(simBinary(), args, { stdio: ["ignore", "pipe", "pipe"] });
    sim.proc.stderr.resume();
    sim.exited = new Promise((resolve) => sim.proc.on("exit", resolve));
    sim.url = await new Promise((resolve, reject) => {
      let text = "";
      sim.proc.stdout.on("data", (chunk) => {
        text += chunk;
        const m = text.match(/front panel (http:\/\/\S+)\//);
        if (m && /state folder/.test(text)) resolve(m[1]);
      });
      sim.proc.on("exit", (code) => reject(new Error(`velir-sim ended at start (${code}): ${text}`)));
    });
    await sim.waitReady();
    return sim;
  }

  async get(route) {
    const r = await fetch(this.url + route);
    if (!r.ok) throw new Error(`${route}: HTTP ${r.status}`);
    return r.json();
  }

  async post(route, body) {
    const r = await fetch(this.url + route, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body ?? {}),
    });
    if (!r.ok) throw new Error(`${route}: HTTP ${r.status}`);
    return r.json();
  }

  state() {
    return this.get("/api/state");
  }

  async waitReady(boot = 0) {
    return waitFor("the firmware", async () => {
      const s = await this.state();
      return s.running && s.boot >= boot && s;
    }, 20000);
  }

  async stop() {
    if (this.proc.exitCode === null && this.proc.signalCode === null) {
      this.proc.kill("SIGTERM");
      await this.exited;
    }
    rmSync(this.dir, { recursive: true, force: true });
  }
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumBinary(),
    headless: true,
    // Playwright gives every launch a fresh profile; these keep Chromium off the network.
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--disable-quic"],
  });
}

export async function openPanel(browser, sim) {
  const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  await page.goto(sim.url + "/");
  await page.locator("#link[data-state=connected]").waitFor({ timeout: 15000 });
  return page;
}

// Decodes an 8-bit, non-interlaced RGB or RGBA PNG into { width, height, rgba }, independently
// of the browser, so that what the page shows is checked against the file as it was sent.
export function decodePng(buffer) {
  const bytes = Buffer.from(buffer);
  let at = 8;
  let width = 0, height = 0, channels = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString("ascii", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0 || (body[9] !== 2 && body[9] !== 6))
        throw new Error("only 8-bit RGB/RGBA PNGs without interlace are decoded here");
      channels = body[9] === 2 ? 3 : 4;
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = new Uint8Array(width * height * 4);
  let prev = new Uint8Array(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const cur = new Uint8Array(stride);
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? cur[i - channels] : 0, b = prev[i], c = i >= channels ? prev[i - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      cur[i] = (line[i] + predictor) & 0xff;
    }
    for (let x = 0; x < width; ++x) {
      out.set(cur.subarray(x * channels, x * channels + 3), (y * width + x) * 4);
      out[(y * width + x) * 4 + 3] = channels === 4 ? cur[x * channels + 3] : 255;
    }
    prev = cur;
  }
  return { width, height, rgba: out };
}
