// The page's look and habits in Debian's Chromium, headless: on a phone held upright the
// timeline's bar is wide and a tap or a drag on it seeks, messages wrap inside the view; the
// pointer shows the timeline, the wheel seeks, the end screen takes a key, the touch buttons
// draw their own glyphs, and a dropped file too large to be a session is refused unread as
// the native program refuses it. The layout and the numbers are the shared C++'s: these tests
// read what the page shows.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { binary, openBrowser, patience, pressAtPosition, until } from './harness.mjs';

let session;
before(async () => {
  session = await openBrowser();
});
after(async () => {
  await session?.close();
});


// A started live page (`viewport` as puppeteer takes it); the SoundFont is refused so that
// runs do not wait for it.
async function startedPage(viewport, start = (page) => page.keyboard.press('Enter')) {
  const page = await session.browser.newPage();
  await page.setViewport(viewport);
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.url().endsWith('/soundfont.sf2')) request.respond({ status: 404, body: 'no' });
    else request.continue();
  });
  await page.goto(`${session.base}index.html`);
  await page.waitForFunction(() => window.luminax.state === 'waiting', { timeout: patience });
  await start(page);
  await until(page, () => window.luminax.presentations.length >= 1);
  return page;
}

// What the overlay canvas shows, in device pixels: the row of the timeline's track (the one
// with the most of its greys), the track's ends there, and the columns and rows where the
// message's white text is.
function overlayReport() {
  const c = document.getElementById('overlay');
  const { data, width, height } = c.getContext('2d').getImageData(0, 0, c.width, c.height);
  const is = (i, r, g, b) => data[i] === r && data[i + 1] === g && data[i + 2] === b && data[i + 3] === 255;
  let trackRow = -1;
  let best = 0;
  for (let y = 0; y < height; y++) {
    let n = 0;
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      if (is(i, 80, 80, 80) || is(i, 200, 200, 200)) n++;
    }
    if (n > best) [best, trackRow] = [n, y];
  }
  let first = -1;
  let last = -1;
  for (let x = 0; x < width && trackRow >= 0; x++) {
    const i = (trackRow * width + x) * 4;
    if (is(i, 80, 80, 80) || is(i, 200, 200, 200) || is(i, 230, 170, 40) || is(i, 255, 255, 255)) {
      if (first < 0) first = x;
      last = x;
    }
  }
  // The message: white text in the upper half, by rows (the timeline's label is lower).
  const whiteRows = [];
  let rightmostWhite = -1;
  for (let y = 0; y < height / 2; y++) {
    let any = false;
    for (let x = 0; x < width; x++) {
      if (is((y * width + x) * 4, 255, 255, 255)) {
        any = true;
        rightmostWhite = Math.max(rightmostWhite, x);
      }
    }
    if (any) whiteRows.push(y);
  }
  // Bands of consecutive rows: one for each line of text.
  let lines = 0;
  whiteRows.forEach((y, k) => {
    if (k === 0 || y > whiteRows[k - 1] + 1) lines++;
  });
  return { width, height, trackRow, first, last, lines, rightmostWhite };
}

// The overlay's report once the timeline is on it.
async function barShown(page) {
  const handle = await page.waitForFunction(`(() => {
    const report = (${overlayReport.toString()})();
    return report.trackRow >= 0 && window.luminax.timelineShown() ? report : false;
  })()`, { timeout: patience, polling: 20 });
  return handle.jsonValue();
}

describe('the page on a phone held upright', () => {
  for (const viewport of [
    { width: 360, height: 740, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
    { width: 480, height: 700, deviceScaleFactor: 1, isMobile: true, hasTouch: true },
  ]) {
    test(`at ${viewport.width} x ${viewport.height} the bar is wide, a tap and a drag seek, messages wrap`, async () => {
      const ratio = viewport.deviceScaleFactor;
      const page = await startedPage(viewport, (p) => p.touchscreen.tap(180, 200));
      await until(page, () => window.luminax.position() > 200);
      // A tap shows the timeline (and the touch controls with it).
      await page.touchscreen.tap(viewport.width / 2, viewport.height / 2);
      let shown = await barShown(page);
      assert.ok(shown.trackRow >= 0, 'no timeline on the overlay');
      const barWidth = shown.last - shown.first + 1;
      assert.ok(barWidth >= 0.6 * shown.width, `the bar is ${barWidth} of ${shown.width} pixels`);
      assert.ok(shown.first >= 0 && shown.last < shown.width, 'the bar lies inside the view');

      // The touch button for the volume: with no sound, a long message, wrapped, uncut. (A
      // tap first brings the controls for two seconds.)
      await page.touchscreen.tap(viewport.width / 2, viewport.height / 2);
      await until(page, () => document.getElementById('controls').classList.contains('shown'));
      await page.tap('#quieter');
      await until(page, () =>
        window.luminax.message === 'volume: no sound to set (the music did not start)');
      await until(page, () => {
        const c = document.getElementById('overlay');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height / 4).data;
        for (let i = 0; i < d.length; i += 4) if (d[i] === 255 && d[i + 1] === 255) return true;
        return false;
      });
      const said = await page.evaluate(overlayReport);
      assert.ok(said.lines >= 2, JSON.stringify(said));
      assert.ok(said.rightmostWhite < said.width - 4, `text at column ${said.rightmostWhite}`);
      await page.touchscreen.tap(viewport.width / 2, viewport.height / 2);

      // A tap three quarters along the bar seeks there.
      shown = await barShown(page);
      const { end } = await page.evaluate(() => window.luminax.timeline());
      const x = (shown.first + 0.75 * barWidth) / ratio;
      const y = shown.trackRow / ratio;
      await page.touchscreen.tap(x, y);
      await until(page, (e) => !window.luminax.seeking() && window.luminax.position() > e * 0.7, end);
      const tapped = await page.evaluate(() => window.luminax.position());
      assert.ok(tapped > end * 0.7 && tapped < end * 0.8, `at ${tapped} of ${end}`);

      // A drag along it seeks to where it is let go.
      shown = await barShown(page);
      await page.touchscreen.touchStart((shown.first + 0.5 * barWidth) / ratio, shown.trackRow / ratio);
      for (const along of [0.45, 0.4, 0.35, 0.3]) {
        await page.touchscreen.touchMove((shown.first + along * barWidth) / ratio, shown.trackRow / ratio);
      }
      await page.touchscreen.touchEnd();
      await until(page, (e) => !window.luminax.seeking() && window.luminax.position() < e * 0.4, end);
      const dragged = await page.evaluate(() => window.luminax.position());
      assert.ok(dragged > end * 0.25 && dragged < end * 0.35, `at ${dragged} of ${end}`);

      await page.close();
    });
  }
});

describe('the page has the window\'s habits', () => {
  const desk = { width: 1280, height: 960, deviceScaleFactor: 1 };

  test('a move of the pointer shows the timeline for two seconds', async () => {
    const page = await startedPage(desk);
    await until(page, () => window.luminax.position() > 300 && !window.luminax.timelineShown());
    await page.mouse.move(600, 400);
    await page.mouse.move(620, 420);
    await until(page, () => window.luminax.timelineShown());
    const shownAt = Date.now();
    await until(page, () => !window.luminax.timelineShown());
    const seconds = (Date.now() - shownAt) / 1000;
    assert.ok(seconds > 1.5 && seconds < 4, `shown ${seconds} s`);
    await page.close();
  });

  test('the wheel seeks as far as the arrows', async () => {
    const page = await startedPage(desk);
    await until(page, () => window.luminax.position() > 100);
    await page.keyboard.press('Space');
    await until(page, () => window.luminax.paused());
    const start = await pressAtPosition(page, 'ArrowRight');
    await until(page, (p) => !window.luminax.seeking() && window.luminax.position() > p, start);
    const arrow = (await page.evaluate(() => window.luminax.position())) - start;
    await page.mouse.move(640, 400);
    await page.mouse.wheel({ deltaY: -120 }); // away from you: ahead
    await until(page, (p) => !window.luminax.seeking() && window.luminax.position() === p, start + 2 * arrow);
    await page.mouse.wheel({ deltaY: 120 });
    await until(page, (p) => !window.luminax.seeking() && window.luminax.position() === p, start + arrow);
    assert.equal(await page.evaluate(() => window.luminax.message), `to ${await timeText(page)}`);
    await page.close();
  });

  test('the end screen takes a key as the start screen does', async () => {
    const page = await startedPage(desk);
    await page.keyboard.down('Escape');
    await until(page, () => window.luminax.state === 'ended');
    await page.keyboard.up('Escape');
    const words = await page.$eval('#prompt', (e) => (e.hidden ? '' : e.textContent));
    assert.match(words, /again/);
    await Promise.all([page.waitForNavigation({ timeout: patience }), page.keyboard.press('KeyA')]);
    await page.waitForFunction(() => window.luminax.state === 'waiting', { timeout: patience });
    await page.close();
  });

  test('the touch buttons draw their own glyphs', async () => {
    const page = await startedPage({ ...desk, hasTouch: true });
    await page.touchscreen.tap(640, 400);
    await until(page, () => document.getElementById('controls').classList.contains('shown'));
    const drawn = await page.$$eval('#controls button', (buttons) =>
      buttons.map((b) => {
        const svg = b.querySelector('svg path');
        return { id: b.id, text: b.textContent.trim(), area: svg ? svg.getBBox().width * svg.getBBox().height : 0 };
      }));
    assert.equal(drawn.length, 5);
    for (const button of drawn) {
      assert.equal(button.text, '', `${button.id} needs a font's glyph`);
      assert.ok(button.area > 20, `${button.id} draws nothing`);
    }
    await page.close();
  });
});

// The time of the position, as the seek's message writes it.
async function timeText(page) {
  return page.evaluate(() => {
    const words = window.luminax.timeline().text; // "0:12.3 / 1:25.6"
    return words.split(' / ')[0].trim();
  });
}

test('a dropped file too large to be a session is refused unread, as natively', async () => {
  // A well-formed session just over 16 MB: without the limit it would replay.
  const lines = ['luminax-session 1', 'tick-base 0', 'music ok'];
  let bytes = 0;
  for (let r = 1; bytes <= 16 * 1024 * 1024; r++) {
    const line = `key ${r} ${r % 2 ? '1e' : '9e'}`;
    lines.push(line);
    bytes += line.length + 1;
  }
  const text = `${lines.join('\n')}\n`;
  const dir = mkdtempSync(path.join(tmpdir(), 'luminax-look-'));
  try {
    writeFileSync(path.join(dir, 'big.session'), text);
    const native = await promisify(execFile)(binary, ['--headless', '--replay', 'big.session'],
      { cwd: dir }).then(() => '', (error) => error.stderr);
    const said = native.trim().replace(/^luminax: /, '');
    assert.match(said, /too large/);
    const page = await startedPage({ width: 1280, height: 960, deviceScaleFactor: 1 });
    await until(page, () => window.luminax.position() > 100);
    const before = await page.evaluate(() => window.luminax.position());
    await page.evaluate((t) => window.luminax.replayText('big.session', t), text);
    await until(page, (s) => window.luminax.message === s, said);
    // no replay began: the run plays on from where it was
    assert.ok(await page.evaluate(() => window.luminax.position()) >= before);
    await page.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
