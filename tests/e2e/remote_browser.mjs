// The remote page in a real browser against the real program.
//
// A copy of `vyr` (with its "remote" folder) runs in a temporary folder,
// its data folder, on a null sink of its own in the test environment's
// private PulseAudio; Port 1 holds a 1 kHz tone, put there by a resume
// file. Headless Chromium, driven by playwright-core, opens the page the
// program serves, signs in with the PIN and presses Play on Port 1. The
// sink's monitor must carry the tone from then on, and the page must show
// the port ON AIR.
//
// Then, while snapshots keep arriving (the port plays, so each one
// differs), presses as a hand makes them (button down, 150 ms, up): ten on
// Port 1's "Seq", ten on a Button Box tile, and a drag of Port 1's seek
// slider from 10 % to 60 %. Every press must reach the program (its effect
// shows in the next snapshots) and the page must have sent exactly those
// commands with their values.
//
// Last, the page by a name that points at this machine but that the
// program does not know: refused, with the address to use; and a page
// held back after five wrong PINs says so, not that the right PIN is wrong.
//
// Arguments: the built vyr, the build folder (playwright-core is installed
// under <build>/npm by scripts/run-tests.sh). Exit 77: skipped (no display
// or sound server).
import { spawn, execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

const [, , builtVyr, buildDir] = process.argv;
const RATE = 48000;
const PIN = "4321";

if (!process.env.VYR_TEST_PULSE || !process.env.DISPLAY) {
  console.log("needs the private PulseAudio and the virtual display (run through scripts/run-tests.sh)");
  process.exit(77);
}
const require = createRequire(path.join(buildDir, "npm", "package.json"));
let chromium;
try {
  ({ chromium } = require("playwright-core"));
} catch (e) {
  console.error(`playwright-core is not installed under ${buildDir}/npm: run scripts/run-tests.sh`);
  process.exit(1);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The ceiling of every wait for something the program does: only a hung
// program reaches it, never a slow or loaded machine.
const PATIENCE = 60000;
const cleanups = [];
async function cleanup() {
  while (cleanups.length) {
    try { await cleanups.pop()(); } catch (e) { /* best effort */ }
  }
}
function fail(message) {
  console.error("FAIL: " + message);
  throw new Error(message);
}

async function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// 100 ms windows of the left channel: RMS and zero crossings per second.
function windows(samples) {
  const size = RATE / 10;
  const out = [];
  for (let start = 0; start + size <= samples.length; start += size) {
    let sum = 0, crossings = 0;
    for (let i = start; i < start + size; ++i) {
      sum += samples[i] * samples[i];
      if (i > start && (samples[i - 1] < 0) !== (samples[i] < 0)) ++crossings;
    }
    out.push({ t: start / RATE, rms: Math.sqrt(sum / size), hz: crossings * 10 / 2 });
  }
  return out;
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "vyr-remote-browser-"));
  cleanups.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  const log = (name) => fs.openSync(path.join(dir, name), "w");

  // A sink of this test's own, kept alive by a stream as the test
  // environment does for its sink.
  const sink = `vyr_rb_${process.pid}`;
  const module = execFileSync("pactl", ["load-module", "module-null-sink", `sink_name=${sink}`, "rate=48000", "channels=2"])
    .toString().trim();
  cleanups.push(() => execFileSync("pactl", ["unload-module", module]));
  const keep = spawn("pacat", ["-p", "-d", sink, "--latency-msec=10", "--format=s16le", "--rate=48000", "--channels=2", "/dev/zero"],
    { stdio: "ignore" });
  cleanups.push(() => keep.kill("SIGKILL"));

  // The recording of the sink.
  const recorded = [];
  const recorder = spawn("parec", ["-d", `${sink}.monitor`, "--raw", "--format=s16le", "--rate=48000", "--channels=2", "--latency-msec=20"],
    { stdio: ["ignore", "pipe", log("parec.txt")] });
  cleanups.push(() => recorder.kill("SIGKILL"));
  let pending = Buffer.alloc(0);
  recorder.stdout.on("data", (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    const frames = Math.floor(pending.length / 4);
    for (let f = 0; f < frames; ++f) recorded.push(pending.readInt16LE(f * 4) / 32768);
    pending = pending.subarray(frames * 4);
  });

  // The program, its page, a tone, its settings and a resume file that
  // puts the tone on Port 1 (a resume file is read only with restart_on_crash).
  const exe = path.join(dir, "vyr");
  fs.copyFileSync(builtVyr, exe);
  fs.chmodSync(exe, 0o755);
  fs.cpSync(path.join(path.dirname(builtVyr), "remote"), path.join(dir, "remote"), { recursive: true });
  const tone = path.join(dir, "tone.wav");
  execFileSync("ffmpeg", ["-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=60",
    "-af", "volume=0.5", "-ac", "2", "-c:a", "pcm_s16le", tone]);
  const port = await freePort();
  fs.writeFileSync(path.join(dir, "vyr_settings.txt"),
    `remote_port=${port}\nremote_pin=${PIN}\nrestart_on_crash=true\ntime_start=false\ngraphics=gl\n`);
  // Button 1 selects the tone (no instant play): a press shows it selected.
  fs.writeFileSync(path.join(dir, "vyr_buttons.txt"),
    `; VYR Button Box\n\n[1]\nType=Audio\nFile=${tone}\nLabel=Jingle\nInstant=0\n`);
  fs.writeFileSync(path.join(dir, "vyr_resume.json"), JSON.stringify({
    build: "", cursor: null, daily_date: null, left: "playlist", mode: "Live Assist", on_air: null, playlist: null,
    port_lists: [[], [], [], []], ports: [{ file: tone, playing: false, pos: 0, spent: false }, null, null, null],
    right: "buttons", saved: Math.floor(Date.now() / 1000), seq: [false, false, false, false],
  }));
  const env = { ...process.env, HOME: dir, TZ: "UTC", PULSE_SINK: sink };
  delete env.VYR_RENDERER;
  delete env.VYR_GPU_BACKEND;
  const vyr = spawn(exe, [], { cwd: dir, env, stdio: ["ignore", log("vyr_out.txt"), log("vyr_err.txt")] });
  cleanups.push(() => vyr.kill("SIGKILL"));
  const diagnostics = () => "\n--- program's standard error:\n" + fs.readFileSync(path.join(dir, "vyr_err.txt"), "utf8");

  // The page, once the program listens.
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    // A name of the studio network's own that points at this machine but
    // is not one the program knows as its own.
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
      "--host-resolver-rules=MAP studio-tablets.example 127.0.0.1"],
  });
  cleanups.push(() => browser.close());
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  // Every command the page sends, in order.
  const sent = [];
  page.on("websocket", (ws) => ws.on("framesent", ({ payload }) => {
    try { sent.push(JSON.parse(payload)); } catch (e) { /* not a command */ }
  }));
  // Until the program listens: a refused connection fails at once, a
  // page on its way gets the whole patience however loaded the machine.
  let loaded = false;
  for (const end = Date.now() + PATIENCE; !loaded && Date.now() < end;) {
    try {
      await page.goto(`http://127.0.0.1:${port}/`, { timeout: PATIENCE });
      loaded = true;
    } catch (e) {
      await sleep(200);
    }
  }
  if (!loaded) fail("the program never served its page" + diagnostics());

  await page.fill("#pin", PIN);
  await page.click("#signin-button");
  await page.waitForSelector("#app:not(.hidden)", { timeout: PATIENCE });
  const portStatus = () => page.evaluate(() => document.querySelector('[data-port="0"] .status')?.textContent ?? "");
  const until = async (test, ms) => {
    const end = Date.now() + ms;
    while (Date.now() < end) {
      if (test(await portStatus())) return true;
      await sleep(50);
    }
    return false;
  };
  if (!(await until((s) => s.includes("READY"), PATIENCE))) fail(`Port 1 never READY: "${await portStatus()}"` + diagnostics());

  const beforeClick = recorded.length;
  await page.locator('[data-port="0"] button', { hasText: "Play" }).click();
  if (!(await until((s) => s.includes("ON AIR"), PATIENCE))) fail(`Port 1 not ON AIR: "${await portStatus()}"` + diagnostics());

  // Half a second of the port's tone soon after the press (the sound
  // server and the recording add their own delay), silence before it.
  const before = windows(recorded.slice(Math.max(0, beforeClick - RATE), beforeClick));
  if (before.some((w) => w.rms > 0.002)) fail("sound before Play was pressed");
  const toneIn = (list) => list.filter((w) => w.rms > 0.01 && Math.abs(w.hz - 1000) < 60);
  const end = Date.now() + PATIENCE;
  let after = [];
  while (Date.now() < end) {
    after = windows(recorded.slice(beforeClick));
    if (toneIn(after).length >= 5) break;
    await sleep(100);
  }
  const toneWindows = toneIn(after);
  if (toneWindows.length < 5) {
    fail("the sink did not carry Port 1's tone: " + JSON.stringify(after.slice(-30)) + diagnostics());
  }
  console.log(`heard Port 1's tone in ${toneWindows.length} of ${after.length} windows after Play`);

  // A hand's press: down, a while, up, at the middle of the element.
  // (The place is read from whichever element is there at that moment.)
  const placeOf = async (locator) => {
    for (const end = Date.now() + PATIENCE; Date.now() < end;) {
      try {
        await locator.evaluate((el) => el.scrollIntoView({ block: "center" }), null, { timeout: 500 });
        const b = await locator.boundingBox({ timeout: 500 });
        if (b) return b;
      } catch (e) { /* replaced in between: ask again */ }
    }
    fail("the element never stayed long enough to be found");
  };
  const hold = async (locator, ms = 150) => {
    const b = await placeOf(locator);
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    await page.mouse.down();
    await sleep(ms);
    await page.mouse.up();
  };
  const waitFor = async (test, ms) => {
    const end = Date.now() + ms;
    while (Date.now() < end) {
      if (await test()) return true;
      await sleep(20);
    }
    return false;
  };
  const commandsOf = (tag, from) => sent.slice(from).filter((c) => c.t === tag);
  const snapshotsSeen = () => page.evaluate(() => window.snapshotCount || 0);
  await page.evaluate(() => {
    // Counts the snapshots the page is shown, to be sure they kept coming.
    const original = window.show;
    window.snapshotCount = 0;
    window.show = (state) => { ++window.snapshotCount; original(state); };
  });

  // Ten holds of Port 1's "Seq": each turns its sequence on or off.
  const seqButton = page.locator('[data-port="0"] button', { hasText: "Seq" });
  let mark = sent.length;
  let snapshotsBefore = await snapshotsSeen();
  let seqArrived = 0;
  for (let k = 0; k < 10; ++k) {
    const wasOn = (await portStatus()).includes("SEQ");
    await hold(seqButton);
    if (await waitFor(async () => (await portStatus()).includes("SEQ") !== wasOn, PATIENCE)) ++seqArrived;
  }
  const seqSent = commandsOf("port_seq", mark);
  const seqSnapshots = (await snapshotsSeen()) - snapshotsBefore;
  console.log(`Seq: ${seqArrived} of 10 presses took effect, ${seqSent.length} sent, ${seqSnapshots} snapshots meanwhile`);
  if (seqSnapshots < 15) fail(`too few snapshots during the presses (${seqSnapshots}): the test proves nothing`);
  if (seqArrived !== 10) fail(`only ${seqArrived} of 10 "Seq" presses reached the program`);
  if (seqSent.length !== 10 || seqSent.some((c) => c.i !== 0)) fail("the page sent " + JSON.stringify(seqSent));

  // Ten holds of the tile of button 1: each selects its file; the page's
  // own "Cancel" clears the selection again.
  const tile = page.locator("#box button.cell", { hasText: "Jingle" });
  const selectedShown = () => page.evaluate(() => !document.getElementById("box-selected").classList.contains("hidden"));
  if (!(await waitFor(async () => (await tile.count()) === 1, PATIENCE))) fail("no tile \"Jingle\" on the page");
  const tileIndex = Number(await tile.getAttribute("data-n"));
  mark = sent.length;
  snapshotsBefore = await snapshotsSeen();
  let tileArrived = 0;
  for (let k = 0; k < 10; ++k) {
    await hold(tile);
    if (!(await waitFor(selectedShown, PATIENCE))) continue;
    ++tileArrived;
    await page.locator("#box-selected button", { hasText: "Cancel" }).click();
    if (!(await waitFor(async () => !(await selectedShown()), PATIENCE))) fail("the selection was never cancelled");
  }
  const tileSent = commandsOf("box_press", mark);
  console.log(`tile: ${tileArrived} of 10 presses took effect, ${tileSent.length} sent, ${(await snapshotsSeen()) - snapshotsBefore} snapshots meanwhile`);
  if (tileArrived !== 10) fail(`only ${tileArrived} of 10 tile presses reached the program`);
  if (tileSent.length !== 10 || tileSent.some((c) => c.n !== tileIndex)) fail("the page sent " + JSON.stringify(tileSent));

  // Port 1's seek slider dragged from 10 % to 60 % over half a second.
  const seek = page.locator('[data-port="0"] input[type=range]');
  const track = await placeOf(seek);
  const y = track.y + track.height / 2;
  mark = sent.length;
  snapshotsBefore = await snapshotsSeen();
  await page.mouse.move(track.x + 0.1 * track.width, y);
  await page.mouse.down();
  for (let step = 1; step <= 10; ++step) {
    await page.mouse.move(track.x + (0.1 + 0.05 * step) * track.width, y);
    await sleep(50);
  }
  await page.mouse.up();
  await waitFor(async () => commandsOf("port_seek", mark).length > 0, PATIENCE);
  const seekSent = commandsOf("port_seek", mark);
  const dragSnapshots = (await snapshotsSeen()) - snapshotsBefore;
  console.log(`seek: sent ${JSON.stringify(seekSent)}, ${dragSnapshots} snapshots during the drag`);
  if (dragSnapshots < 3) fail(`too few snapshots during the drag (${dragSnapshots})`);
  if (seekSent.length !== 1 || seekSent[0].i !== 0 || Math.abs(seekSent[0].frac - 0.6) > 0.03) {
    fail("the drag sent " + JSON.stringify(seekSent) + ", not one seek to about 0.6");
  }
  // The program plays from there: 60 % of the one-minute tone.
  const portTime = async () => {
    const t = await page.evaluate(() => document.querySelector('[data-port="0"] .muted')?.textContent ?? "");
    const m = /^(\d+):(\d\d)/.exec(t);
    return m ? Number(m[1]) * 60 + Number(m[2]) : -1;
  };
  if (!(await waitFor(async () => { const t = await portTime(); return t >= 34 && t <= 40; }, PATIENCE))) {
    fail(`Port 1 did not move to 36 s: it shows ${await portTime()} s`);
  }
  await page.screenshot({ path: path.join(buildDir, "remote_browser.png"), fullPage: true });

  // Reached by a name the program does not know as its own: the page
  // itself is refused (its WebSocket would be) and says where to go.
  const elsewhere = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const refused = await elsewhere.goto(`http://studio-tablets.example:${port}/`, { timeout: PATIENCE });
  const refusedText = await elsewhere.evaluate(() => document.body.innerText);
  console.log(`by another name: ${refused.status()} "${refusedText}"`);
  if (refused.status() !== 403) fail(`a page by another name got ${refused.status()}`);
  const link = await elsewhere.evaluate(() => document.querySelector("a")?.getAttribute("href") ?? "");
  if (!new RegExp(`^http://[^/]+:${port}/$`).test(link) || !refusedText.includes("Config › Network › Status")) {
    fail(`the refused page does not say where to go: ${link} "${refusedText}"`);
  }
  await elsewhere.screenshot({ path: path.join(buildDir, "remote_browser_host.png") });
  await elsewhere.close();

  // Wrong PINs from this machine until it is held back: the page says it
  // is the limit, not a wrong PIN, even when the right PIN is offered.
  const tablet = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await tablet.goto(`http://127.0.0.1:${port}/`, { timeout: PATIENCE });
  const message = () => tablet.evaluate(() => document.getElementById("signin-message").textContent);
  const offer = async (pin) => {
    await tablet.evaluate(() => { document.getElementById("signin-message").textContent = ""; });
    await tablet.fill("#pin", pin);
    await tablet.click("#signin-button");
    const end = Date.now() + PATIENCE;
    while (Date.now() < end) {
      const m = await message();
      if (m) return m;
      await sleep(50);
    }
    return "";
  };
  for (let k = 0; k < 5; ++k) {
    const m = await offer("0000");
    if (m !== "That PIN was not accepted.") fail(`wrong PIN ${k + 1}: "${m}"`);
  }
  // A fresh page (and connection): the address is held back, not the page.
  await tablet.reload({ timeout: PATIENCE });
  const held = await offer(PIN);
  console.log(`the right PIN after five wrong ones: "${held}"`);
  if (!/^Too many wrong PINs on the network: try again in \d+ s$/.test(held)) fail(`held back, the page says "${held}"`);
  if (!(await tablet.evaluate(() => document.getElementById("app").classList.contains("hidden")))) {
    fail("a held-back page shows the studio");
  }
  await tablet.screenshot({ path: path.join(buildDir, "remote_browser_wait.png") });
}

let code = 0;
try {
  await main();
} catch (e) {
  console.error(e);
  code = 1;
}
await cleanup();
process.exit(code);
