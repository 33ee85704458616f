// The speed keys in the page, in Debian's Chromium, headless: [ and ] step the speed, held at
// 1/8 and 2, Backspace brings back 1; the intro sees the same run at any speed (its frame log
// is the native one), the timeline and the message say the speed, and the synthesizer plays
// the song at the same tempo scale, through seeks, pauses and a replay; the timeline drawn is
// the player's own, with the loop's marks.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  nativeFrameLog, openBrowser, patience, pressAtPosition, startedPage, until, position,
} from './harness.mjs';

let session;
before(async () => {
  session = await openBrowser();
});
after(async () => {
  await session?.close();
});

// The message on show and the timeline's words for the speed.
const said = (page) =>
  page.evaluate(() => [window.luminax.message, window.luminax.timeline()?.speed ?? null]);

describe('the speed in the page', () => {
  test('[ and ] step the speed within 1/8 and 2, Backspace brings back 1, the timeline shows the speed and the loop, and the intro sees the run it sees at 1', async () => {
    const page = await startedPage(session);
    // on into the swarm, where every retrace brings a picture
    await until(page, () => window.luminax.position() > 10);
    await page.keyboard.press('ArrowUp');
    await until(page, () => window.luminax.position() >= 4205 && !window.luminax.seeking());
    assert.deepEqual((await said(page))[1], '', 'nothing said of the speed at 1');
    const keyLines = (text) => text.split('\n').filter((line) => line.startsWith('key '));
    const keysBefore = keyLines(await page.evaluate(() => window.luminax.session()));
    const presses = [
      ['BracketLeft', 'speed 1/2', '1/2x'],
      ['BracketLeft', 'speed 1/4', '1/4x'],
      ['BracketLeft', 'speed 1/8', '1/8x'],
      ['BracketLeft', 'speed 1/8', '1/8x'], // held at the slowest
      ['Backspace', 'speed 1', ''],
      ['BracketRight', 'speed 2', '2x'],
      ['BracketRight', 'speed 2', '2x'], // held at the fastest
      ['BracketLeft', 'speed 1', ''],
      ['BracketLeft', 'speed 1/2', '1/2x'],
    ];
    for (const [key, message, words] of presses) {
      await page.keyboard.press(key);
      assert.deepEqual(await said(page), [message, words], `after ${key}`);
    }
    // At 1/2 the run goes on, and its frames are those of the run at 1.
    const from = await position(page);
    await until(page, (p) => window.luminax.position() > p + 140, from);
    await page.keyboard.press('Space');
    await until(page, () => window.luminax.paused());
    // The timeline drawn is the player's own: L's marks show on the page's overlay.
    const loopDots = () => {
      const overlay = document.getElementById('overlay');
      const { data } = overlay.getContext('2d').getImageData(0, 0, overlay.width, overlay.height);
      let n = 0;
      for (let i = 0; i < data.length; i += 4) {
        n += data[i] === 90 && data[i + 1] === 200 && data[i + 2] === 255 && data[i + 3] === 255;
      }
      return n;
    };
    assert.equal(await page.evaluate(loopDots), 0, 'no loop yet');
    // A is where the run is as L arrives (the retrace awaited as the pause came may begin
    // at any time); the steps then take the run past it.
    const a = await pressAtPosition(page, 'KeyL');
    await page.keyboard.press('Period');
    await page.keyboard.press('Period');
    await until(page, (p) => window.luminax.position() > p, a);
    await page.keyboard.press('KeyL');
    assert.match((await said(page))[0], /^loop .* to /);
    await until(page, `(${loopDots.toString()})() > 0`);
    const [text, liveLog] = await page.evaluate(() =>
      [window.luminax.session(), window.luminax.liveLog()]);
    assert.deepEqual(keyLines(text), keysBefore, 'none of the speed keys reached the intro');
    const dir = mkdtempSync(path.join(tmpdir(), 'luminax-speed-'));
    try {
      const file = path.join(dir, 's.txt');
      writeFileSync(file, text);
      const liveLines = liveLog.trimEnd().split('\n');
      assert.ok(liveLines.length > 1000, `${liveLines.length} lines`);
      const replayed = (await nativeFrameLog(['--replay', file])).split('\n');
      assert.deepEqual(replayed.slice(0, liveLines.length), liveLines);
      if (!/^miss /m.test(text)) {
        // no frame came late: the session is the plain run's, whose log is the run at 1
        const plain = (await nativeFrameLog([])).split('\n');
        assert.deepEqual(plain.slice(0, liveLines.length), liveLines);
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    await page.close();
  });

  test('the song follows at the same tempo scale, through a seek, a pause, Home and a replay', async () => {
    const page = await startedPage(session, { music: true });
    await until(page, async () => (await window.luminax.songBpm()) > 0);
    const base = await page.evaluate(() => window.luminax.songBpm());
    const bpmIs = (bpm) => until(page, async (b) => Math.abs((await window.luminax.songBpm()) - b) < 1e-6, bpm);

    // The song's ticks per retrace of the intro, over `retraces` of them: the same at any
    // speed when the song's tempo follows the retraces'.
    const ticksPerRetrace = async (retraces) => {
      const sample = () => page.evaluate(async () => [window.luminax.position(), await window.luminax.songTick()]);
      const [r0, t0] = await sample();
      await until(page, (p, n) => window.luminax.position() >= p + n, r0, retraces);
      const [r1, t1] = await sample();
      assert.ok(t1 > t0, `the song plays on: tick ${t0} then ${t1}`);
      return (t1 - t0) / (r1 - r0);
    };
    const atOne = await ticksPerRetrace(210);

    await page.keyboard.press('BracketLeft');
    await bpmIs(base / 2);
    const atHalf = await ticksPerRetrace(105);
    assert.ok(Math.abs(atHalf / atOne - 1) < 0.25, `ticks per retrace ${atOne} at 1, ${atHalf} at 1/2`);

    // After a seek the song plays on from the target, at the same tempo. The synthesizer takes
    // the seek a little after the picture shows the target: the song is 350 retraces on by then.
    const before = await page.evaluate(() => window.luminax.songTick());
    await page.keyboard.press('ArrowRight');
    await until(page, () => !window.luminax.seeking());
    await until(page, async (t) => (await window.luminax.songTick()) > t, before + 300 * atOne);
    await bpmIs(base / 2);
    const afterSeek = await ticksPerRetrace(105);
    assert.ok(Math.abs(afterSeek / atOne - 1) < 0.25, `ticks per retrace ${atOne} at 1, ${afterSeek} after the seek`);
    await page.keyboard.press('Space');
    await until(page, () => window.luminax.paused());
    await page.keyboard.press('Space');
    await until(page, () => !window.luminax.paused());
    await bpmIs(base / 2);
    await page.keyboard.press('Home');
    await until(page, () => !window.luminax.seeking());
    await bpmIs(base / 2);

    // A replay is a new run on a new player: the speed and the tempo stay.
    await until(page, () => window.luminax.position() > 200);
    const text = await page.evaluate(() => window.luminax.session());
    await page.evaluate((t) => window.luminax.replayText('s.txt', t), text);
    await until(page, () => window.luminax.position() < 100);
    await until(page, () => window.luminax.position() > 150);
    assert.deepEqual((await said(page))[1], '1/2x');
    await bpmIs(base / 2);

    await page.keyboard.press('Backspace');
    await bpmIs(base);
    await page.keyboard.press('BracketRight');
    await bpmIs(base * 2);
    await page.close();
  });
});
