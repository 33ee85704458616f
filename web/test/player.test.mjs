// The page as a player, in Debian's Chromium, headless: its keys, the timeline, a start time
// in the address, on-screen messages that never reach a frame, Escape that ends one scene,
// and the session saved in the page replayed natively to the same frame log.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { execFile } from 'node:child_process';
import {
  binary, nativeFrameLog, openBrowser, patience, pressAtPosition, startedPage as startedLivePage, until, position,
} from './harness.mjs';

let session;
before(async () => {
  session = await openBrowser();
});
after(async () => {
  await session?.close();
});

// A started live page at 1280 x 960 (`suffix`: the address's ?query or #hash), the SoundFont
// refused.
const startedPage = (suffix = '') => startedLivePage(session, { suffix });


// The Escape presses and releases in the page's session so far, each as [retrace, byte].
const escapeKeys = (page) =>
  page.evaluate(() => window.luminax.session().split('\n')
    .filter((l) => /^key \d+ (01|81)$/.test(l)).map((l) => l.split(' ').slice(1)));
const escapeReleased = (page) =>
  until(page, () => /^key \d+ 81$/m.test(window.luminax.session()));

// The retraces at which each scene begins in a run with the page's input so far.
const sceneStarts = (page) => page.evaluate(() => window.luminax.timeline()?.starts ?? null);

describe('the page as a player', () => {
  test('Space pauses and resumes, . steps one retrace, , steps one back', async () => {
    const page = await startedPage();
    await until(page, () => window.luminax.position() > 300);
    await page.keyboard.press('Space');
    await until(page, () => window.luminax.paused() && window.luminax.message === 'paused');
    // The pause holds the clock from the player's next wait: the retrace being waited for
    // still begins, whenever the page's thread gets to it. A step back is exact and holds
    // where it lands, so from there the position is known.
    const asked = await pressAtPosition(page, 'Comma');
    const at = asked - 1;
    await until(page, (p) => window.luminax.position() === p && !window.luminax.seeking(), at);
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await position(page), at, 'no retrace goes by while paused');
    await page.keyboard.press('Period');
    await until(page, (p) => window.luminax.position() === p + 1, at);
    await page.keyboard.press('Comma');
    await until(page, (p) => window.luminax.position() === p && !window.luminax.seeking(), at);
    assert.equal(await page.evaluate(() => window.luminax.paused()), true, 'still paused');
    await page.keyboard.press('KeyP');
    await until(page, (p) => window.luminax.position() > p + 20, at);
    await page.close();
  });

  test('seeks are exact, forward and back, and the timeline names the scenes', async () => {
    const page = await startedPage();
    await until(page, () => window.luminax.position() > 100);
    await page.keyboard.press('Space'); // paused, so that positions can be compared
    await until(page, () => window.luminax.paused());
    // The retrace being waited for as the pause came still begins, at a time of the page's
    // thread's choosing: the seek counts from the position it is asked at.
    const start = await pressAtPosition(page, 'ArrowRight');
    await until(page, (p) => window.luminax.position() === p + 350 && !window.luminax.seeking(), start);
    await page.keyboard.press('ArrowUp');
    await until(page, (p) => window.luminax.position() === p + 350 + 4205, start);
    await page.keyboard.press('ArrowLeft');
    await until(page, (p) => window.luminax.position() === p + 4205 && !window.luminax.seeking(), start);
    const timeline = await page.evaluate(() => window.luminax.timeline());
    assert.equal(timeline.position, start + 4205);
    assert.match(timeline.text, /^\d:\d\d\.\d \/ \d:\d\d\.\d$/);
    const starts = await sceneStarts(page);
    assert.ok(starts.filter((s) => s > 0).length >= 6, JSON.stringify(starts));
    // PgDn goes to the next scene's start, PgUp back to this one's, Home to the start.
    const next = Math.min(...starts.filter((s) => s > start + 4205));
    await page.keyboard.press('PageDown');
    await until(page, (n) => window.luminax.position() === n && !window.luminax.seeking(), next);
    const named = await page.evaluate(() => window.luminax.timeline().scene);
    const names = ['prompt', 'titles', 'opening', 'swarm', 'four tiles', 'lit swarm', 'credits',
      'closing'];
    assert.equal(named, names[starts.indexOf(next)]);
    await page.keyboard.press('Home');
    await until(page, () => window.luminax.position() === 0 && !window.luminax.seeking());
    // every seek took its target's picture within a second (the benchmark has the figure)
    const seekMs = await page.evaluate(() => window.luminax.seekMs);
    assert.ok(seekMs.length >= 3 && seekMs.every((ms) => ms < 1000), JSON.stringify(seekMs));
    await page.close();
  });

  test('a click on the timeline seeks there', async () => {
    const page = await startedPage();
    await page.keyboard.press('Space');
    await until(page, () => window.luminax.paused() && window.luminax.timeline());
    // The track runs along the bottom bar (32 pixels high at 960) after the text.
    const { end } = await page.evaluate(() => window.luminax.timeline());
    await page.mouse.click(1100, 960 - 16);
    await until(page, () => !window.luminax.seeking() && window.luminax.position() > 1000);
    const at = await position(page);
    assert.ok(at > end * 0.6 && at < end, `${at} of ${end}`);
    await page.close();
  });

  test('the timeline shown while the intro plays costs it no retraces', async () => {
    const page = await startedPage();
    await until(page, () => window.luminax.position() > 700);
    const before = await page.evaluate(() => window.luminax.stats().retracesLost);
    for (let i = 0; i < 15; i++) {
      await page.mouse.move(300 + i * 20, 400); // the controls, and with them the timeline
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.ok(await page.evaluate(() => window.luminax.timeline() !== null));
    const lost = (await page.evaluate(() => window.luminax.stats().retracesLost)) - before;
    // measuring the run again at every frame would lose most of them (about 100)
    assert.ok(lost < 20, `${lost} retraces lost`);
    await page.close();
  });

  test('#t=1:05 starts the run at 1:05', async () => {
    const page = await startedPage('#t=1:05');
    await until(page, () => window.luminax.presentations.length >= 2);
    const first = await page.evaluate(() => window.luminax.presentations[0][1]);
    assert.ok(first >= 4556 && first < 4556 + 80, `first retrace shown ${first}`);
    await page.close();
  });

  test('#t= at or past the end is refused before anything plays, in --from\'s words', async () => {
    // The native program's refusal of the same start, less its own name for the option.
    const dir = mkdtempSync(path.join(tmpdir(), 'luminax-web-'));
    const native = await new Promise((resolve) => {
      const args = ['--record', 'never.mkv', '--from', '86'];
      execFile(binary, args, { cwd: dir }, (error, stdout, stderr) => {
        assert.equal(error?.code, 2, `the native program refuses --from 86: ${stderr}`);
        resolve(stderr);
      });
    });
    rmSync(dir, { recursive: true, force: true });
    const reason = /--from 86 (is at or past the run's end: [^(]*\(\d+ retraces\))/.exec(native);
    assert.ok(reason, native);
    for (const hash of ['#t=86', '#t=1:40']) {
      const page = await session.browser.newPage();
      await page.goto(`${session.base}index.html${hash}`);
      await until(page, () => window.luminax.state === 'refused');
      const said = await page.evaluate(() => document.getElementById('prompt').textContent);
      assert.ok(said.startsWith(`${hash} ${reason[1]}`), `${hash}: ${said}`);
      await page.keyboard.press('Enter');
      await new Promise((resolve) => setTimeout(resolve, 300));
      assert.equal(await page.evaluate(() => window.luminax.presentations.length), 0, hash);
      await page.close();
    }
  });

  test('messages show on the page for two seconds and never in a frame', async () => {
    const page = await startedPage();
    await until(page, () => window.luminax.position() > 400);
    const lit = () => page.evaluate(() => {
      const c = document.getElementById('overlay');
      const d = c.getContext('2d').getImageData(0, 0, c.width, 32).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i] === 255 && d[i + 3] === 255) n++;
      return n;
    });
    // The SoundFont is refused: the player says there is no volume to set, as the window does.
    await page.keyboard.press('Digit9');
    await until(page, () =>
      window.luminax.message === 'volume: no sound to set (the music did not start)');
    await until(page, () => {
      const c = document.getElementById('overlay');
      const d = c.getContext('2d').getImageData(0, 0, c.width, 32).data;
      for (let i = 0; i < d.length; i += 4) if (d[i] === 255) return true;
      return false;
    });
    const shown = await lit();
    assert.ok(shown > 100, `${shown} lit dots`);
    await page.keyboard.press('Space');
    await until(page, () => window.luminax.message === 'paused');
    await page.keyboard.press('Space');
    await until(page, () => window.luminax.message === 'playing');
    await until(page, () => window.luminax.message === null);
    // the overlay is drawn again at the next animation frame
    await until(page, () => new Promise((resolve) => requestAnimationFrame(() => resolve(true))));
    assert.equal(await lit(), 0, 'gone after two seconds');
    // The frames are the intro's alone: the live log is the one of the native replay.
    await page.keyboard.press('Space');
    await until(page, () => window.luminax.paused());
    await roundTrip(page);
    await page.close();
  });
});

// The page's session so far, replayed natively, gives the page's live frame log.
async function roundTrip(page) {
  const [text, liveLog] = await page.evaluate(() =>
    [window.luminax.session(), window.luminax.liveLog()]);
  const dir = mkdtempSync(path.join(tmpdir(), 'luminax-player-'));
  try {
    const file = path.join(dir, 's.txt');
    writeFileSync(file, text);
    const native = await nativeFrameLog(['--replay', file]);
    const liveLines = liveLog.trimEnd().split('\n');
    const nativeLines = native.trimEnd().split('\n');
    assert.ok(liveLines.length > 50, `${liveLines.length} lines`);
    // quit after the presentations shown: the native log has them and its end line
    assert.deepEqual(nativeLines.slice(0, liveLines.length), liveLines);
    return { text, nativeLines };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

describe('Escape and the session in the page', () => {
  test('a 100 ms Escape ends exactly one scene and the run goes on', async () => {
    const page = await startedPage();
    await until(page, () => window.luminax.timeline !== undefined && window.luminax.position() > 100);
    const starts = await page.evaluate(() => {
      window.luminax.timeline(); // measured with no keys yet
      return window.luminax.timeline().starts;
    });
    // in the opening, well before its end
    const opening = starts[2];
    await until(page, (o) => window.luminax.position() > o + 200, opening);
    await page.keyboard.down('Escape');
    await new Promise((resolve) => setTimeout(resolve, 100));
    await page.keyboard.up('Escape');
    // the release reaches the port at the next live retrace
    await escapeReleased(page);
    // (the Enter that started the run sent its release too)
    const keys = await escapeKeys(page);
    assert.equal(keys.length, 2, JSON.stringify(keys));
    const [make, release] = keys;
    assert.equal(make[1], '01');
    assert.equal(release[1], '81');
    assert.equal(Number(release[0]), Number(make[0]) + 1, 'released one retrace later');
    // The swarm starts right after the press, and runs on: the run is not over.
    const after = await page.evaluate(() => window.luminax.timeline().starts);
    assert.ok(after[3] > Number(make[0]) && after[3] < Number(make[0]) + 200, JSON.stringify(after));
    assert.ok(after[4] > after[3] + 500, 'the next scene still runs its length');
    await until(page, (s) => window.luminax.position() > s + 300, after[3]);
    assert.equal(await page.evaluate(() => window.luminax.state), 'running');
    await page.keyboard.press('Space');
    await until(page, () => window.luminax.paused());
    await roundTrip(page);
    await page.close();
  });

  test('with ?plain-keys Escape reaches the port for as long as it is held', async () => {
    const page = await startedPage('?plain-keys');
    await until(page, () => window.luminax.position() > 100);
    await page.keyboard.down('Escape');
    await new Promise((resolve) => setTimeout(resolve, 100));
    await page.keyboard.up('Escape');
    await escapeReleased(page);
    const keys = await escapeKeys(page);
    assert.equal(keys.length, 2, JSON.stringify(keys));
    assert.ok(Number(keys[1][0]) - Number(keys[0][0]) >= 4, 'held about 7 retraces');
    await page.close();
  });

  test('Escape held for a second runs through to the end', async () => {
    const page = await startedPage();
    await until(page, () => window.luminax.position() > 400);
    await page.keyboard.down('Escape');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    await page.keyboard.up('Escape');
    await until(page, () => window.luminax.state === 'ended');
    const log = await page.evaluate(() => window.luminax.liveLog());
    assert.match(log, /\nend \d+\n$/);
    // the closing card ("RESET") is the run's last presentation
    const starts = await page.evaluate(() => {
      window.luminax.state = 'running'; // measured as the timeline would
      const t = window.luminax.timeline();
      window.luminax.state = 'ended';
      return t.starts;
    });
    assert.ok(starts[7] > 0, JSON.stringify(starts));
    await page.close();
  });

  test('a session saved in the page and dropped back replays to the same frame log', async () => {
    const page = await startedPage();
    await until(page, () => window.luminax.position() > 200);
    await page.keyboard.press('KeyA');
    await page.keyboard.press('ArrowRight');
    await until(page, () => !window.luminax.seeking() && window.luminax.position() > 600);
    await page.keyboard.down('Escape');
    await new Promise((resolve) => setTimeout(resolve, 60));
    await page.keyboard.up('Escape');
    await until(page, () => window.luminax.position() > 1500);
    await page.keyboard.press('Space');
    await until(page, () => window.luminax.paused());
    const { text } = await roundTrip(page);
    // dropped back into the page (as the drop handler reads a file), it replays from the start
    const full = await nativeFrameLog(['--replay', await saved(text.replace(/\nstop \d+\n$/, '\n'))]);
    await page.evaluate((t) => window.luminax.replayText('s.txt', t), text.replace(/\nstop \d+\n$/, '\n'));
    await page.keyboard.press('Space'); // resumes
    await until(page, () => window.luminax.state === 'ended');
    assert.ok(await page.evaluate(() => window.luminax.liveLog()) === full, 'the replay differs');
    await page.close();
  });
});

const savedDirs = [];
async function saved(text) {
  const dir = mkdtempSync(path.join(tmpdir(), 'luminax-player-'));
  savedDirs.push(dir);
  const file = path.join(dir, 's.txt');
  writeFileSync(file, text);
  return file;
}
after(() => {
  for (const dir of savedDirs) rmSync(dir, { recursive: true, force: true });
});
