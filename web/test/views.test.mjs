// The study keys X and I in the page, in Debian's Chromium, headless: X brings each x-ray view
// of the frame on show, pixel for pixel the native program's --shot --view of the same
// presentation of the same session, on a canvas of the view's own size; I shows the state
// panel with the native state log's numbers; the pointer over a palette swatch names it; and
// view= in the address starts with a view as --view does.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { binary, nativeViewShot, openBrowser, patience, pressAtPosition, until } from './harness.mjs';

let session;
let dir;
before(async () => {
  session = await openBrowser();
  dir = mkdtempSync(path.join(tmpdir(), 'luminax-views-'));
});
after(async () => {
  await session?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});


// The page: 1000 x 750, all of it the picture's 4:3 place, where the 320 x 200 views are
// enlarged 3 x 3 on the canvas and all's 640 x 400 once.
const width = 1000;
const height = 750;

// A live page at the address's `suffix`, with the SoundFont refused so that the run does not
// wait for it.
async function livePage(suffix) {
  const page = await session.browser.newPage();
  await page.setViewport({ width, height, deviceScaleFactor: 1 });
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.url().endsWith('/soundfont.sf2')) request.respond({ status: 404, body: 'no' });
    else request.continue();
  });
  await page.goto(`${session.base}index.html${suffix}`);
  return page;
}

// A live page started in the lit swarm (whose light field and palette both
// change), paused on a presentation; the SoundFont is refused so that the run does not wait
// for it. Returns the page and the presentation on show.
async function pausedInTheLitSwarm() {
  const page = await livePage('#t=0:47');
  await until(page, () => window.luminax.state === 'waiting');
  await page.keyboard.press('Enter');
  await until(page, () => window.luminax.shown > 0 && window.luminax.position() > 3300);
  await page.keyboard.press('Space');
  await until(page, () => window.luminax.paused());
  // The retrace being waited for as the pause came still begins, whenever the page's thread
  // gets to it; a step back is exact and holds where it lands. Then a step lands on a
  // presentation if a palette change is on show.
  await pressAtPosition(page, 'Comma');
  await until(page, () => !window.luminax.seeking());
  while ((await page.evaluate(() => window.luminax.shown)) === 0) {
    const at = await page.evaluate(() => window.luminax.position());
    await page.keyboard.press('Period');
    await until(page, (p) => window.luminax.position() > p, at);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return { page, shown: await page.evaluate(() => window.luminax.shown) };
}

// The page's session so far, in a file the native program replays.
async function sessionFile(page) {
  const file = path.join(dir, `session-${Date.now()}.txt`);
  writeFileSync(file, await page.evaluate(() => window.luminax.session()));
  return file;
}

// How many canvas pixels differ from the native picture `shot` enlarged to the canvas's size
// in whole blocks; -1 when the canvas is not a whole multiple of the picture.
function canvasDiffers(page, shot) {
  return page.evaluate(
    (rgbBase64, w, h) => {
      const rgb = Uint8Array.from(atob(rgbBase64), (c) => c.charCodeAt(0));
      const canvas = document.getElementById('screen');
      if (canvas.width % w !== 0 || canvas.height % h !== 0) return -1;
      const [sx, sy] = [canvas.width / w, canvas.height / h];
      const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
      let differ = 0;
      for (let y = 0; y < canvas.height; y++) {
        for (let x = 0; x < canvas.width; x++) {
          const s = (Math.floor(y / sy) * w + Math.floor(x / sx)) * 3;
          const d = (y * canvas.width + x) * 4;
          if (data[d] !== rgb[s] || data[d + 1] !== rgb[s + 1] || data[d + 2] !== rgb[s + 2]) {
            differ++;
          }
        }
      }
      return differ;
    },
    shot.rgb.toString('base64'), shot.width, shot.height,
  );
}

const order = ['work', 'background', 'light', 'palette', 'all', 'picture'];

// The 6-bit entry the palette view's 8-bit pixel shows (each 6-bit v is drawn as v << 2 | v >> 4).
const sixBit = (byte) => byte >> 2;

describe('the x-ray views in the page', () => {
  test('X brings each view of the frame on show, as the native program draws it, and round again', async () => {
    const { page, shown } = await pausedInTheLitSwarm();
    const replay = ['--replay', await sessionFile(page)];
    for (const view of order) {
      await page.keyboard.press('KeyX');
      await until(
        page,
        (v) => window.luminax.view() === v && window.luminax.drawnView === v &&
          window.luminax.message === `view ${v}`,
        view,
      );
      assert.equal(await page.evaluate(() => window.luminax.shown), shown, 'still the same frame');
      const shot = await nativeViewShot(shown, view, replay);
      const size = await page.evaluate(() => {
        const c = document.getElementById('screen');
        return [c.width, c.height, c.style.width, c.style.height];
      });
      // whole multiples of the view's own size, shown on the picture's place
      assert.deepEqual(size, [...(view === 'all' ? [640, 400] : [960, 600]), '1000px', '750px']);
      assert.equal(await canvasDiffers(page, shot), 0, `view ${view} of presentation ${shown} differs`);
    }
    assert.equal(await page.evaluate(() => window.luminax.paused()), true);
    await page.close();
  });

  test('a view follows the run: each step shows the view of the new frame', async () => {
    const { page } = await pausedInTheLitSwarm();
    for (let i = 0; i < 3; i++) await page.keyboard.press('KeyX'); // light
    await until(page, () => window.luminax.drawnView === 'light');
    const before = await page.evaluate(() => window.luminax.shown);
    await page.keyboard.press('Period');
    await page.keyboard.press('Period');
    await until(page, (k) => window.luminax.shown > k, before);
    await new Promise((resolve) => setTimeout(resolve, 200));
    const shown = await page.evaluate(() => window.luminax.shown);
    const shot = await nativeViewShot(shown, 'light', ['--replay', await sessionFile(page)]);
    assert.equal(await canvasDiffers(page, shot), 0, `the light of presentation ${shown} differs`);
    await page.close();
  });

  test('I shows the state panel of the frame on show with the numbers of the native state log, and hides it', async () => {
    const { page, shown } = await pausedInTheLitSwarm();
    assert.equal(await page.evaluate(() => window.luminax.panel()), '');
    await page.keyboard.press('KeyI');
    await until(page, () => window.luminax.panel() !== '');
    const lines = (await page.evaluate(() => window.luminax.panel())).trimEnd().split('\n');

    const log = path.join(dir, `state-${shown}.log`);
    await promisify(execFile)(binary, ['--headless', '--replay', await sessionFile(page),
      '--state-log', log]);
    const line = readFileSync(log, 'utf8').split('\n').find((l) => l.startsWith(`${shown} `));
    const [, retrace, tick, clock, scene, amplitude, angle, row1, column1, row2, column2, , , seed] =
      line.split(' ');
    assert.equal(scene, 'lit-swarm');
    assert.deepEqual(lines, [
      `retrace ${retrace}`,
      `tick word ${tick}`,
      `${scene.replace('-', ' ')}, clock ${clock}`, // the log writes the scene as one word
      `amplitude ${amplitude}, angle ${angle}`,
      `ball 1 at row ${row1}, column ${column1}`,
      `ball 2 at row ${row2}, column ${column2}`,
      `random ${seed}`,
    ]);
    // the panel is a piece of the overlay over the picture's top left
    const overlayLit = await page.evaluate(() => {
      const c = document.getElementById('overlay').getContext('2d');
      const d = c.getImageData(0, 0, 200, 100).data;
      let n = 0;
      for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++;
      return n;
    });
    assert.ok(overlayLit > 1000, `${overlayLit} overlay pixels at the top left`);
    await page.keyboard.press('KeyI');
    await until(page, () => window.luminax.panel() === '');
    await page.close();
  });

  test('the pointer over a swatch names its entry and 6-bit colour, in the palette and in all', async () => {
    const { page, shown } = await pausedInTheLitSwarm();
    const palette = await nativeViewShot(shown, 'palette', ['--replay', await sessionFile(page)]);
    const expected = (index) => {
      const at = (Math.floor(index / 16) * 12 * 320 + (index % 16) * 20) * 3;
      const [r, g, b] = palette.rgb.subarray(at, at + 3);
      return `colour ${index}: ${sixBit(r)} ${sixBit(g)} ${sixBit(b)}`;
    };
    // The first page pixel on view pixel (x, y) of a view `w` x `h` over the whole page.
    const over = (x, y, w, h) => [Math.ceil((x * width) / w), Math.ceil((y * height) / h)];
    // The pointer moved there; waits for the overlay to name `label` ('' for none) under it.
    const labelAt = async ([x, y], label) => {
      await page.mouse.move(x, y);
      await until(page, (l) => window.luminax.pointerLabel() === l, label);
    };
    for (let i = 0; i < 4; i++) await page.keyboard.press('KeyX'); // palette
    await until(page, () => window.luminax.drawnView === 'palette');
    // Swatch 37 is column 5, row 2: view pixels 100 to 119 across, 24 to 35 down; each case
    // after another label, so that each wait sees the overlay change.
    const cases = [
      [[110, 30], expected(37)],
      [[160, 195], ''], // the black rows below
      [[100, 24], expected(37)], // its top left pixel
      [[99, 35], expected(36)], // the one at its left
      [[319, 191], expected(255)],
      [[0, 0], expected(0)],
    ];
    for (const [[x, y], label] of cases) await labelAt(over(x, y, 320, 200), label);
    // all: the palette is the bottom right quarter
    await page.keyboard.press('KeyX');
    await until(page, () => window.luminax.drawnView === 'all');
    await labelAt(over(320 + 110, 200 + 30, 640, 400), expected(37));
    await labelAt(over(110, 30, 640, 400), ''); // the picture's quarter
    await labelAt(over(320 + 5, 200 + 40, 640, 400), expected(48));
    await page.keyboard.press('KeyX');
    await until(page, () => window.luminax.drawnView === 'picture');
    await labelAt(over(110, 30, 320, 200), ''); // nothing over the picture
    await page.close();
  });

  test('view=NAME in the address starts with that view; a bad name is refused in the native words', async () => {
    const page = await livePage('?view=light');
    await until(page, () => window.luminax.state === 'waiting');
    await page.keyboard.press('Enter');
    await until(page, () => window.luminax.shown > 0 && window.luminax.drawnView === 'light');
    await page.close();

    let native = '';
    await promisify(execFile)(binary, ['--headless', '--view', 'lights']).catch((e) => {
      native = e.stderr;
    });
    const words = native.match(/--view: (.*) \(see/)?.[1];
    assert.ok(words, native);
    const refused = await livePage('?view=lights');
    await until(refused, () => window.luminax.state === 'refused');
    const prompt = await refused.$eval('#prompt', (e) => e.textContent);
    assert.ok(prompt.includes(`view: ${words}`), `${prompt} / ${words}`);
    await refused.close();
  });
});
