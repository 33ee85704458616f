// Speed of the page in Debian's Chromium, headless: the ?headless run against the native
// --headless run (both writing the frame log), and the live page's retrace rate, display rate
// and missed retraces once the title cards have begun. Usage: node bench.mjs [SECONDS] [RUNS]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { binary, openBrowser, patience } from './test/harness.mjs';

const seconds = Number(process.argv[2] || 20);
const runs = Number(process.argv[3] || 5);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const dir = mkdtempSync(path.join(tmpdir(), 'luminax-bench-'));
const native = [];
for (let i = 0; i < runs; i++) {
  const started = process.hrtime.bigint();
  execFileSync(binary, ['--headless', '--frame-log', 'run.log'], { cwd: dir });
  native.push(Number(process.hrtime.bigint() - started) / 1e6);
}
rmSync(dir, { recursive: true, force: true });

const session = await openBrowser();
try {
  const inPage = [];
  for (let i = 0; i < runs; i++) {
    const page = await session.browser.newPage();
    await page.goto(`${session.base}index.html?headless`);
    await page.waitForFunction(() => document.title === 'luminax: done', { timeout: patience });
    inPage.push(await page.evaluate(() => window.luminax.headlessMs));
    await page.close();
  }
  const n = median(native);
  const w = median(inPage);
  console.log(`headless run, median of ${runs}: native ${n.toFixed(0)} ms (whole process), ` +
    `page ${w.toFixed(0)} ms (the run in the page) = ${(w / n).toFixed(2)}x (target <= 1.5x)`);

  const page = await session.browser.newPage();
  await page.setViewport({ width: 1280, height: 960 });
  await page.goto(session.base);
  await page.waitForFunction(() => window.luminax.state === 'waiting', { timeout: patience });
  await page.mouse.click(640, 480);
  await page.waitForFunction(() => window.luminax.presentations.length >= 2, { timeout: patience });
  const take = () => page.evaluate(() => ({ ...window.luminax.stats(), now: performance.now() }));
  const first = await take();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const last = await take();
  const elapsed = (last.now - first.now) / 1000;
  console.log(`live page, ${elapsed.toFixed(1)} s from the first title card: ` +
    `${((last.retraces - first.retraces) / elapsed).toFixed(3)} retraces/s (70.086 expected), ` +
    `${((last.presentations - first.presentations) / elapsed).toFixed(1)} presentations/s, ` +
    `${((last.animationFrames - first.animationFrames) / elapsed).toFixed(1)} animation frames/s, ` +
    `${last.lateFrames - first.lateFrames} late frames, ` +
    `${last.retracesLost - first.retracesLost} missed retraces; ` +
    `longest frame of the intro ${last.longestFrameMs.toFixed(1)} ms (a retrace is 14.3 ms)`);

  // Seeks, from the key to the target's picture: forward to each scene (the run goes on out
  // of sight), then back 5 s from the last (the run again from the start to there).
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.luminax.paused(), { timeout: patience });
  const idle = () => page.waitForFunction(() => !window.luminax.seeking(), { timeout: patience });
  for (let i = 0; i < 7; i++) {
    await page.keyboard.press('PageDown');
    await idle();
  }
  const forward = await page.evaluate(() => window.luminax.seekMs.slice());
  const back = [];
  for (let i = 0; i < runs; i++) {
    await page.keyboard.press('ArrowLeft');
    await idle();
    back.push(await page.evaluate(() => window.luminax.seekMs.at(-1)));
  }
  console.log(`live page seeks: forward to each scene ${forward.map((ms) => ms.toFixed(0)).join(', ')} ms; ` +
    `back 5 s from the end (a run again to there), median of ${runs}: ${median(back).toFixed(0)} ms ` +
    '(target <= 300 ms)');
  await page.close();
} finally {
  await session.close();
}
