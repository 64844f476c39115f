// The front panel page in headless Chromium against a velir-sim of its own: what a person sees
// and does on it reaches the instrument, and the page follows the instrument through resets.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Sim, decodePng, launchBrowser, openPanel, waitFor } from "./harness.mjs";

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

test("the screen shows the display pixel for pixel, each pixel a crisp square", async (t) => {
  const sim = await Sim.start();
  try {
    if ((await fetch(sim.url + "/api/screen.png")).status === 404) {
      t.skip("this velir-sim has no display model");
      return;
    }
    const page = await openPanel(browser, sim);
    // The screen stands still once the start-up is over; then the page must show the same picture.
    let want;
    await waitFor("the canvas to equal /api/screen.png", async () => {
      want = decodePng(await (await fetch(sim.url + "/api/screen.png")).arrayBuffer());
      const got = await page.evaluate(() => {
        const c = document.getElementById("screen");
        return Array.from(c.getContext("2d").getImageData(0, 0, c.width, c.height).data);
      });
      return got.length === want.rgba.length && got.every((v, i) => v === want.rgba[i]);
    }, 15000);
    assert.equal(want.width, 320);
    assert.equal(want.height, 240);

    // On the page every screen pixel is a 2 x 2 block of the same colour: no smoothing.
    const box = await page.locator("#screen").boundingBox();
    const shot = decodePng(await page.screenshot({ clip: { x: Math.round(box.x), y: Math.round(box.y), width: 640, height: 480 } }));
    assert.equal(shot.width, 640);
    let off = 0;
    for (let y = 0; y < 240; ++y)
      for (let x = 0; x < 320; ++x)
        for (const [dx, dy] of [[0, 0], [1, 0], [0, 1], [1, 1]]) {
          const s = ((2 * y + dy) * 640 + 2 * x + dx) * 4, w = (y * 320 + x) * 4;
          off += shot.rgba[s] !== want.rgba[w] || shot.rgba[s + 1] !== want.rgba[w + 1] || shot.rgba[s + 2] !== want.rgba[w + 2];
        }
    assert.equal(off, 0, "pixels of the page that differ from the display");
  } finally {
    await sim.stop();
  }
});

test("touch by mouse: a tap, a long press and a drag reach the panel with their place and time", async (t) => {
  const sim = await Sim.start();
  try {
    if ((await fetch(sim.url + "/api/touch", { method: "POST", body: "{}" })).status === 404) {
      t.skip("this velir-sim has no touch panel");
      return;
    }
    const page = await openPanel(browser, sim);
    const box = await page.locator("#screen").boundingBox();
    const at = (x, y) => [box.x + (x + 0.5) * (box.width / 320), box.y + (y + 0.5) * (box.height / 240)];
    const gesture = async (act) => {
      const answer = page.waitForResponse((r) => r.url().endsWith("/api/touch"), { timeout: 20000 });
      await act();
      const response = await answer;
      return { sent: JSON.parse(response.request().postData()), answer: await response.json() };
    };

    const tap = await gesture(() => page.mouse.click(...at(100, 50)));
    assert.deepEqual([tap.sent.x, tap.sent.y], [100, 50]);
    assert.equal(tap.answer.delivered, true, JSON.stringify(tap.answer));

    const long = await gesture(async () => {
      await page.mouse.move(...at(200, 120));
      await page.mouse.down();
      await new Promise((r) => setTimeout(r, 900));
      await page.mouse.up();
    });
    assert.deepEqual([long.sent.x, long.sent.y], [200, 120]);
    assert.ok(long.sent.ms >= 850 && long.sent.ms < 3000, `held ${long.sent.ms} ms`);
    assert.equal(long.answer.delivered, true);

    const drag = await gesture(async () => {
      await page.mouse.move(...at(40, 200));
      await page.mouse.down();
      for (let x = 40; x <= 280; x += 20) {
        await page.mouse.move(...at(x, 200));
        await new Promise((r) => setTimeout(r, 15));
      }
      await page.mouse.up();
    });
    const path = drag.sent.path;
    assert.deepEqual(path[0].slice(0, 2), [40, 200]);
    assert.deepEqual(path.at(-1).slice(0, 2), [280, 200]);
    assert.ok(path.length > 5);
    assert.equal(path[0][2], 0, "the first point is the press");
    assert.ok(path.every((p, i) => i === 0 || p[2] >= path[i - 1][2]), "times since the press never go back");
    assert.ok(path.at(-1)[2] >= 12 * 15, `the drag took ${path.at(-1)[2]} ms`);
    assert.equal(drag.answer.delivered, true);
    assert.deepEqual(page.errors, []);
  } finally {
    await sim.stop();
  }
});

test("clicks on the screen's buttons reach the instrument: a menu opens and closes, the terminals open", async (t) => {
  const sim = await Sim.start();
  try {
    const probe = await fetch(sim.url + "/api/screen.png");
    if (probe.status === 404) {
      t.skip("this velir-sim has no display model");
      return;
    }
    const page = await openPanel(browser, sim);
    const canvasPixels = () => page.evaluate(() => {
      const c = document.getElementById("screen");
      return Array.from(c.getContext("2d").getImageData(0, 0, c.width, c.height).data);
    });
    const panelPixels = async () => decodePng(await (await fetch(sim.url + "/api/screen.png")).arrayBuffer()).rgba;
    const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
    // Waits until the panel stands still and the page shows it; returns the picture.
    const settled = async (what, test = () => true) => {
      let shown;
      await waitFor(what, async () => {
        const a = await panelPixels();
        await new Promise((r) => setTimeout(r, 250));
        shown = await canvasPixels();
        return same(a, await panelPixels()) && same(a, shown) && (await test(shown));
      }, 20000);
      return shown;
    };
    const box = await page.locator("#screen").boundingBox();
    const tap = async (x, y) => {
      const answer = page.waitForResponse((r) => r.url().endsWith("/api/touch"), { timeout: 20000 });
      await page.mouse.click(box.x + (x + 0.5) * 2, box.y + (y + 0.5) * 2, { delay: 80 });
      assert.equal((await (await answer).json()).delivered, true);
    };
    // Places on the main screens: menu / close bottom left, next to it the other main screen,
    // and there the button that opens the terminals.
    const MENU = [27, 219], NEXT = [94, 219], OPEN = [227, 96];

    const main = await settled("the main screen", async () => (await sim.state()).display.frames_drawn > 1);
    await tap(...MENU);
    await settled("the menu", (shown) => !same(shown, main));
    await tap(...MENU); // the close button sits where the menu button was
    await settled("the main screen again", (shown) => same(shown, main));

    await tap(...NEXT);
    await settled("the second main screen", (shown) => !same(shown, main));
    assert.equal((await sim.state()).terminals_open, false);
    await tap(...OPEN);
    await waitFor("the terminals to open", async () => (await sim.state()).terminals_open === true);
    await waitFor("the ohmmeter to read open", async () => (await page.locator("#ohms-true").textContent()) === "open");
    assert.deepEqual(page.errors, []);
  } finally {
    await sim.stop();
  }
});
