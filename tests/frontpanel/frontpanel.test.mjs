// The front panel page in headless Chromium against a velir-sim of its own: what a person sees
// and does on it reaches the instrument, and the page follows the instrument through resets.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Sim, launchBrowser, openPanel, waitFor } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// The relay states the page shows, as /api/state writes them ("110000,...", group 0 first).
async function shownRelays(page) {
  return page.evaluate(() => {
    const groups = [];
    for (let g = 0; g < 8; ++g) {
      let text = "";
      for (let r = 0; r < 6; ++r) text += document.getElementById(`relay-${g}-${r}`).dataset.closed;
      groups.push(text);
    }
    return groups.join(",");
  });
}

async function consoleSend(page, command) {
  await page.locator("#console-input").fill(command);
  await page.locator("#console-input").press("Enter");
  await waitFor(`the answer to ${command}`, () => page.evaluate((sent) => {
    const log = document.getElementById("console-log");
    return [...log.querySelectorAll(".cmd")].at(-1)?.textContent === sent && !log.dataset.busy;
  }, command));
}

// The lines the console shows after the last command.
async function consoleAnswer(page) {
  return page.evaluate(() => {
    const lines = [...document.querySelectorAll("#console-log > *")];
    const at = lines.findLastIndex((l) => l.className === "cmd");
    return lines.slice(at + 1).map((l) => ({ kind: l.className, text: l.textContent }));
  });
}

test("the console reaches the instrument, and the relays and both readings follow", async () => {
  const sim = await Sim.start();
  try {
    const page = await openPanel(browser, sim);
    assert.equal(await shownRelays(page), (await sim.state()).relays);

    await consoleSend(page, "SOUR:RES 470");
    const s = await waitFor("the relays to settle", async () => {
      const st = await sim.state();
      return !st.coil_supply && st.resistance_ohms && Math.abs(st.resistance_ohms - 470) < 1 && st;
    });
    await waitFor("the page to show the relays", async () => (await shownRelays(page)) === s.relays);
    const shownOhms = async (id) => parseFloat(await page.locator(id).textContent());
    await waitFor("the ohmmeter reading", async () => Math.abs((await shownOhms("#ohms-true")) - s.resistance_ohms) < 1e-3);
    await waitFor("the firmware reading", async () => Math.abs((await shownOhms("#ohms-firmware")) - 470) < 0.1);
    const pulses = Number(await page.locator("#pulses-total").textContent());
    assert.ok(pulses > 0, "the relays were pulsed");

    await consoleSend(page, "SOUR:RES:ACT?");
    await waitFor("the reply", async () => (await consoleAnswer(page)).some((l) => l.kind === "reply" && Math.abs(parseFloat(l.text) - 470) < 0.1));

    await consoleSend(page, "SOUR:RESX 1");
    await waitFor("the error", async () => (await consoleAnswer(page)).some((l) => l.kind === "err" && /-113/.test(l.text)));

    // History: the arrow keys bring back what was typed.
    await page.locator("#console-input").press("ArrowUp");
    assert.equal(await page.locator("#console-input").inputValue(), "SOUR:RESX 1");
    await page.locator("#console-input").press("ArrowUp");
    assert.equal(await page.locator("#console-input").inputValue(), "SOUR:RES:ACT?");
    await page.locator("#console-input").press("ArrowDown");
    assert.equal(await page.locator("#console-input").inputValue(), "SOUR:RESX 1");

    // The same over the serial port.
    await page.locator("#console-channel").selectOption("cdc");
    await consoleSend(page, "*IDN?");
    await waitFor("the CDC reply", async () => (await consoleAnswer(page)).some((l) => l.kind === "reply" && /VELIR-004711/.test(l.text)));

    // The plot of the last switching operations has something drawn in it.
    const drawn = await page.evaluate(() => {
      const c = document.getElementById("transitions");
      const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      let lit = 0;
      for (let i = 0; i < d.length; i += 4) lit += d[i + 3] > 0;
      return lit;
    });
    assert.ok(drawn > 500, "the transition plot is drawn");
    assert.deepEqual(page.errors, []);
  } finally {
    await sim.stop();
  }
});

test("the battery slider sets the battery voltage", async () => {
  const sim = await Sim.start();
  try {
    const page = await openPanel(browser, sim);
    await page.locator("#battery").fill("3.2");
    await waitFor("the battery voltage", async () => Math.abs((await sim.state()).battery_volts - 3.2) < 1e-9);
    await waitFor("the shown value", async () => (await page.locator("#battery-value").textContent()) === "3.20 V");
  } finally {
    await sim.stop();
  }
});

test("the page recovers by itself from a reset and a power cycle, and says when velir-sim stops", async () => {
  const sim = await Sim.start();
  try {
    const page = await openPanel(browser, sim);
    for (const [button, boot] of [["#reset", 2], ["#power-cycle", 3]]) {
      await page.locator(button).click();
      await sim.waitReady(boot);
      await page.locator("#link[data-state=connected]").waitFor({ timeout: 15000 });
      await waitFor(`boot ${boot} on the page`, async () => (await page.locator("#boot").textContent()) === String(boot));
      await consoleSend(page, "*IDN?");
      await waitFor("a reply after the restart", async () => (await consoleAnswer(page)).some((l) => l.kind === "reply"));
    }
    assert.match(await page.locator("#console-log").textContent(), /started again \(boot 3\)/);

    await sim.stop();
    await page.locator("#stopped").waitFor({ state: "visible", timeout: 10000 });
    assert.equal(await page.locator("#link").getAttribute("data-state"), "stopped");
    assert.deepEqual(page.errors, []);
  } finally {
    await sim.stop();
  }
});
