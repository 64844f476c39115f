// Writes the README's picture of the front panel (docs/front-panel.png): a velir-sim of its own,
// a few commands typed into the console, a switching operation in the plot.
//   node tests/frontpanel/screenshot.mjs [OUTPUT.png]
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Sim, launchBrowser, openPanel, waitFor } from "./harness.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const output = process.argv[2] ?? path.join(root, "docs", "front-panel.png");
const sim = await Sim.start();
const browser = await launchBrowser();
try {
  const page = await openPanel(browser, sim);
  for (const command of ["*IDN?", "SOUR:RES 1.5KOHM", "SOUR:RES:ACT?", "SOUR:RES 12345.6", "SOUR:RES:ACT?", "SOUR:RESX 1"]) {
    await page.locator("#console-input").fill(command);
    await page.locator("#console-input").press("Enter");
    await waitFor(command, () => page.evaluate(() => !document.getElementById("console-log").dataset.busy));
  }
  await waitFor("the firmware reading", async () => (await page.locator("#ohms-firmware").textContent()).includes("Ω"));
  await new Promise((r) => setTimeout(r, 1500)); // the trace and the plot catch up
  await page.screenshot({ path: output, fullPage: true });
  console.log(`wrote ${output}`);
} finally {
  await browser.close();
  await sim.stop();
}
