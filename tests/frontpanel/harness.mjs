// Starts velir-sim on a fresh state folder and Debian's Chromium through Playwright, for the
// front panel tests and the README screenshot.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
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
