// What the page tests share: the built site on a loopback server, Debian's Chromium driven
// headless, and the native program's frame logs and pictures to hold the page against.
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import puppeteer from 'puppeteer-core';
import { startServer } from '../serve.mjs';
import { readPng } from './png.mjs';

const run = promisify(execFile);
export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const site = process.env.LUMINAX_SITE || path.join(root, 'build/web/site');
export const binary =
  process.env.LUMINAX_BINARY || path.join(root, 'build/web/native/src/app/luminax');
export const chromium = process.env.LUMINAX_CHROMIUM || '/usr/bin/chromium';

// Generous: the machine may be a busy one with two cores.
export const patience = 120_000;

// Chromium and a server of the built site (or of the folder `root`).
export async function openBrowser(root = site) {
  const server = await startServer(root);
  const args = ['--autoplay-policy=user-gesture-required', '--mute-audio'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
  const base = `http://127.0.0.1:${server.address().port}/`;
  return {
    base,
    browser,
    async close() {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// Waits, within the harness's patience, until `fn` (run in the page with `args`) is true.
export const until = (page, fn, ...args) =>
  page.waitForFunction(fn, { timeout: patience, polling: 20 }, ...args);
// The retrace on show in the page.
export const position = (page) => page.evaluate(() => window.luminax.position());

// The native headless run's frame log for the same command-line arguments.
export async function nativeFrameLog(args) {
  const dir = mkdtempSync(path.join(tmpdir(), 'luminax-web-'));
  try {
    await run(binary, ['--headless', ...args, '--frame-log', 'run.log'], { cwd: dir });
    return readFileSync(path.join(dir, 'run.log'), 'utf8');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The native program's picture of presentation `k` (320 x 200 RGB).
export async function nativeShot(k) {
  const dir = mkdtempSync(path.join(tmpdir(), 'luminax-web-'));
  try {
    await run(binary, ['--headless', '--shot', String(k), '--shot-dir', '.'], { cwd: dir });
    return readPng(path.join(dir, `frame-${k}.png`));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Presses the player's key `code` in the same task as it reads the position, and returns that
// position: the intro runs on the page's thread, so no retrace begins in between. A pause
// holds the clock from the player's next wait, so the retrace awaited as it came still begins,
// whenever the thread gets to it: a position read after the pause and a key pressed later
// may be a retrace apart.
export function pressAtPosition(page, code) {
  return page.evaluate((c) => {
    const at = window.luminax.position();
    window.dispatchEvent(new KeyboardEvent('keydown', { code: c }));
    window.dispatchEvent(new KeyboardEvent('keyup', { code: c }));
    return at;
  }, code);
}

// Waits until the presentation on the canvas passes `accept` (a function of its number, run
// in the page), then keeps the canvas's pixels in the page for compareSnapshot, in the same task
// so that nothing is drawn in between. Returns the presentation's number.
export async function snapshotWhen(page, accept) {
  const handle = await page.waitForFunction(
    (source) => {
      const shown = window.luminax.shown;
      if (!new Function('shown', `return (${source})(shown)`)(shown)) return false;
      const canvas = document.getElementById('screen');
      window.lastSnapshot = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
      return shown;
    },
    { timeout: patience, polling: 20 },
    accept.toString(),
  );
  return handle.jsonValue();
}

// Compares the last snapshot, taken at 1600 x 1200, with a 320 x 200 native picture: each
// picture pixel must be an exact 5 x 6 block. Returns the number of canvas pixels that differ.
export async function compareSnapshot(page, shot) {
  return page.evaluate((rgbBase64) => {
    const rgb = Uint8Array.from(atob(rgbBase64), (c) => c.charCodeAt(0));
    const { data, width, height } = window.lastSnapshot;
    let differ = 0;
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const s = (Math.floor(y / 6) * 320 + Math.floor(x / 5)) * 3;
        const d = (y * width + x) * 4;
        if (data[d] !== rgb[s] || data[d + 1] !== rgb[s + 1] || data[d + 2] !== rgb[s + 2]) {
          differ++;
        }
      }
    }
    return differ;
  }, shot.rgb.toString('base64'));
}

// The native program's picture of view `view` of presentation `k` (320 x 200 RGB, 640 x 400
// for all), with more arguments (`--replay FILE`) before it.
export async function nativeViewShot(k, view, args = []) {
  const dir = mkdtempSync(path.join(tmpdir(), 'luminax-web-'));
  try {
    await run(binary, ['--headless', ...args, '--shot', String(k), '--view', view, '--shot-dir', '.'],
      { cwd: dir });
    return readPng(path.join(dir, `frame-${k}.png`));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// A started live page of `session` (openBrowser's): `viewport` as puppeteer takes it, the
// address's `suffix` (?query or #hash), and the SoundFont refused unless `music`, so that runs
// do not wait for it (the error card shows and the intro goes on).
export async function startedPage(session, { viewport = { width: 1280, height: 960, deviceScaleFactor: 1 },
  suffix = '', music = false } = {}) {
  const page = await session.browser.newPage();
  await page.setViewport(viewport);
  if (!music) {
    await page.setRequestInterception(true);
    page.on('request', (request) => {
      if (request.url().endsWith('/soundfont.sf2')) request.respond({ status: 404, body: 'no' });
      else request.continue();
    });
  }
  await page.goto(`${session.base}index.html${suffix}`);
  await page.waitForFunction(() => window.luminax.state === 'waiting', { timeout: patience });
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.luminax.presentations.length >= 1, { timeout: patience });
  return page;
}
