// The page in Debian's Chromium, headless: its frame logs against the native program's, its
// live pictures against the native pictures, Escape, the song, and a failing SoundFont.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  compareSnapshot,
  nativeFrameLog,
  nativeShot,
  openBrowser,
  patience,
  site,
  snapshotWhen,
} from './harness.mjs';

let session;
before(async () => {
  session = await openBrowser();
});
after(async () => {
  await session?.close();
});

async function headlessPage(query) {
  const page = await session.browser.newPage();
  if (query.length > 8000) {
    // Larger than the test server takes in a request line: the page itself comes from here.
    const html = readFileSync(path.join(site, 'index.html'));
    await page.setRequestInterception(true);
    page.on('request', (request) => {
      if (request.url().includes('index.html?')) {
        request.respond({ status: 200, contentType: 'text/html', body: html });
      } else {
        request.continue();
      }
    });
  }
  await page.goto(`${session.base}index.html?${query}`);
  await page.waitForFunction(() => document.title.startsWith('luminax: '), { timeout: patience });
  const result = await page.evaluate(() => ({
    title: document.title,
    text: document.getElementById('frame-log').textContent,
  }));
  await page.close();
  return result;
}

describe('the headless page', () => {
  const scripts = [
    { query: 'headless', args: [] },
    { query: 'headless&keys=1:01', args: ['--keys', '1:01'] },
    // Escape pressed and let go in the opening and again in the swarm, from a late tick
    {
      query: 'headless&tick-base=65000&keys=400:01,402:81,1500:01,1501:81',
      args: ['--tick-base', '65000', '--keys', '400:01,402:81,1500:01,1501:81'],
    },
    // an escaped query, as a browser may send it
    { query: 'keys=700%3A01%2C700%3A81&headless', args: ['--keys', '700:01,700:81'] },
  ];
  for (const { query, args } of scripts) {
    test(`writes the native frame log for ?${query}`, async () => {
      const [page, native] = await Promise.all([headlessPage(query), nativeFrameLog(args)]);
      assert.equal(page.title, 'luminax: done');
      assert.match(native, /\nend \d+\n$/);
      assert.ok(page.text === native, `the frame logs differ for ?${query}`);
    });
  }

  test('refuses a malformed query with its message and no run', async () => {
    const cases = [
      ['headless&keys=1:zz', "keys: '1:zz' is not RETRACE:HEX (for example 1:01)"],
      ['headless&tick-base=70000', "tick-base: '70000' is not a number from 0 to 65535"],
      ['headless&speed=2', "unknown parameter 'speed' (known: headless, keys, tick-base)"],
      // the session file's rules: two hex digits a byte, retraces in order
      ['headless&keys=1:1', "keys: '1:1' is not RETRACE:HEX (for example 1:01)"],
      ['headless&keys=5:01,2:81',
        "keys: '2:81' comes after a later retrace (keys go in ascending order)"],
      // a broken escape is the page's to decode, as the browser does: left as it stands
      ['headless&keys=1%3', "keys: '1%3' is not RETRACE:HEX (for example 1:01)"],
    ];
    for (const [query, message] of cases) {
      const page = await headlessPage(query);
      assert.equal(page.title, 'luminax: error', query);
      assert.equal(page.text, message, query);
    }
  });
});

// A query of 1.3 million characters: 142,000 keys, one of them Escape in the opening.
test('a huge query gives the frame log of the same keys replayed natively', async () => {
  const keys = [];
  const lines = ['luminax-session 1', 'tick-base 0', 'music ok'];
  for (let r = 1; r <= 142_000; r++) {
    const byte = r === 700 ? '01' : r === 701 ? '81' : r % 2 ? '1e' : '9e';
    keys.push(`${r}:${byte}`);
    lines.push(`key ${r} ${byte}`);
  }
  const query = `headless&keys=${keys.join(',')}`;
  assert.ok(query.length > 1_300_000, `${query.length} characters`);
  const dir = mkdtempSync(path.join(tmpdir(), 'luminax-web-'));
  try {
    const session = path.join(dir, 'keys.session');
    writeFileSync(session, lines.join('\n') + '\n');
    const [page, native] = await Promise.all([
      headlessPage(query), nativeFrameLog(['--replay', session])]);
    assert.equal(page.title, 'luminax: done', page.text.slice(0, 300));
    assert.ok(page.text === native, 'the frame logs differ');
    // Escape at retrace 700 ended the opening early: not the plain run's log
    assert.ok(page.text !== (await nativeFrameLog([])));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('the site downloads at most 16 MB in all', () => {
  let total = 0;
  for (const name of readdirSync(site)) total += statSync(path.join(site, name)).size;
  assert.ok(total <= 16 * 1024 * 1024, `${total} bytes`);
});

// A live page at 1600 x 1200, where every picture pixel is an exact 5 x 6 block. The SoundFont
// is held back (or refused) until `release` is called, so the prompt can be looked at.
async function livePage({ refuseSoundFont = false } = {}) {
  const page = await session.browser.newPage();
  await page.setViewport({ width: 1600, height: 1200, deviceScaleFactor: 1 });
  let release;
  const released = new Promise((resolve) => (release = resolve));
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (!request.url().endsWith('/soundfont.sf2')) {
      request.continue();
    } else if (refuseSoundFont) {
      request.respond({ status: 404, body: 'not here' });
    } else {
      released.then(() => request.continue());
    }
  });
  await page.goto(session.base);
  await page.waitForFunction(() => window.luminax.state === 'waiting', { timeout: patience });
  return { page, release };
}

async function waitShown(page, predicate) {
  await page.waitForFunction(predicate, { timeout: patience, polling: 20 });
}

describe('the live page', () => {
  test('shows a still frame and the words to click before it starts', async () => {
    const { page, release } = await livePage();
    release();
    const words = await page.$eval('#prompt', (e) => (e.hidden ? '' : e.textContent));
    assert.match(words, /Click or press a key to start/);
    // the still is drawn: the canvas is not all black
    const lit = await page.evaluate(() => {
      const c = document.getElementById('screen');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] > 0) n++;
      return n;
    });
    assert.ok(lit > 100_000, `${lit} lit pixels`);
    assert.equal(await page.evaluate(() => window.luminax.audioState()), 'none');
    await page.close();
  });

  test('after the click shows the prompt, the title cards and the opening as the native program does, and plays the song', async () => {
    const { page, release } = await livePage();
    await page.mouse.click(800, 600);
    // the prompt stays up while the SoundFont is on its way
    await snapshotWhen(page, (shown) => shown === 1);
    assert.equal(await compareSnapshot(page, await nativeShot(1)), 0, 'the prompt differs');
    release();

    // the title cards are held for 80 retraces each
    const title = await snapshotWhen(page, (shown) => shown >= 2 && shown <= 4);
    assert.equal(await compareSnapshot(page, await nativeShot(title)), 0,
      `title card ${title} differs`);

    // The opening changes every retrace: whichever presentation is on the canvas, away from
    // the scene's end, which falls on a tick and so may come a frame apart on a live clock.
    const opening = await snapshotWhen(page, (shown) => shown >= 250 && shown <= 600);
    assert.equal(await compareSnapshot(page, await nativeShot(opening)), 0,
      `opening presentation ${opening} differs`);

    // the song: the context runs and the synthesizer's output is not silence
    assert.equal(await page.evaluate(() => window.luminax.audioState()), 'running');
    await page.waitForFunction(() => window.luminax.peak() > 0.01, { timeout: patience });
    await page.close();
  });

  test('Escape held ends every scene and pause, so the run is over in a few frames', async () => {
    const { page, release } = await livePage();
    release();
    await page.keyboard.press('Enter'); // a key starts it too
    await waitShown(page, () => window.luminax.presentations.length >= 2);
    await page.keyboard.down('Escape');
    const pressedAt = await page.evaluate(() => window.luminax.presentations.length);
    await page.waitForFunction(() => window.luminax.state === 'ended', { timeout: patience });
    await page.keyboard.up('Escape');
    const stats = await page.evaluate(() => window.luminax.stats());
    // A whole run has 5,672 presentations; held, each remaining step shows once (the native
    // run with Escape held from the start has 9 in all).
    assert.ok(stats.ended);
    assert.ok(stats.presentations - pressedAt <= 9,
      `${stats.presentations - pressedAt} presentations after Escape`);
    assert.equal(await page.evaluate(() => document.title), 'luminax: ended');
    await page.close();
  });

  test('F and a double click toggle fullscreen', async () => {
    const { page, release } = await livePage();
    release();
    await page.mouse.click(800, 600);
    await waitShown(page, () => window.luminax.presentations.length >= 1);
    const fullscreen = (on) =>
      page.waitForFunction((want) => !!document.fullscreenElement === want, { timeout: patience }, on);
    await page.keyboard.press('KeyF');
    await fullscreen(true);
    await page.keyboard.press('KeyF');
    await fullscreen(false);
    await page.mouse.click(400, 300, { clickCount: 2 });
    await fullscreen(true);
    await page.close();
  });

  test('without its SoundFont shows the error card and goes on', async () => {
    const { page } = await livePage({ refuseSoundFont: true });
    await page.mouse.click(800, 600);
    await snapshotWhen(page, (shown) => shown === 2);
    // the card is not the first title card that a run with music shows here, but white
    assert.ok((await compareSnapshot(page, await nativeShot(2))) > 100_000);
    const white = await page.evaluate(() => {
      const { data } = window.lastSnapshot;
      let n = 0;
      for (let i = 0; i < data.length; i += 4) if (Math.min(data[i], data[i + 1], data[i + 2]) > 200) n++;
      return n / (data.length / 4);
    });
    assert.ok(white > 0.4, `${(white * 100).toFixed(0)}% white`);
    // and the intro goes on to its title cards
    await waitShown(page, () => window.luminax.shown >= 4);
    await page.close();
  });
});
