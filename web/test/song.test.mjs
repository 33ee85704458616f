// The page's song against the window's: ?render-song, the page's own synthesizer, SoundFont,
// settings and limiter, measured with ffmpeg's EBU R128 meter beside the native export's.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { binary, openBrowser, patience } from './harness.mjs';

const run = promisify(execFile);

let session;
let dir;
before(async () => {
  session = await openBrowser();
  dir = mkdtempSync(path.join(tmpdir(), 'luminax-song-'));
});
after(async () => {
  await session?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// ffmpeg's EBU R128 summary of a file's audio: integrated loudness and true peak.
async function loudness(file) {
  const { stderr } = await run(
    'ffmpeg',
    ['-hide_banner', '-nostats', '-i', file, '-vn', '-af', 'ebur128=peak=true', '-f', 'null', '-'],
    { maxBuffer: 64 << 20 },
  );
  const summary = stderr.slice(stderr.lastIndexOf('Summary:'));
  return {
    integrated: Number(/I:\s+(-?[\d.]+) LUFS/.exec(summary)[1]),
    truePeak: Number(/Peak:\s+(-?[\d.]+) dBFS/.exec(summary)[1]),
  };
}

test('?render-song is within 1 LU of the window and under its ceiling', { timeout: 4 * patience }, async () => {
  const page = await session.browser.newPage();
  await page.goto(`${session.base}index.html?render-song`);
  await page.waitForFunction(() => document.title.startsWith('luminax: '), { timeout: 3 * patience });
  const title = await page.title();
  const wav = await page.evaluate(() => document.getElementById('song-wav').textContent);
  await page.close();
  assert.equal(title, 'luminax: done', wav.slice(0, 200));
  const pageFile = path.join(dir, 'page.wav');
  writeFileSync(pageFile, Buffer.from(wav, 'base64'));

  // The window's song as the export writes it (the same synthesizer, settings and limiter).
  const nativeFile = path.join(dir, 'native.mkv');
  await run(binary, ['--record', nativeFile, '--record-size', '320x200', '--quiet'], { cwd: dir });

  const [ours, window] = await Promise.all([loudness(pageFile), loudness(nativeFile)]);
  console.log(`page ${JSON.stringify(ours)}, window ${JSON.stringify(window)}`);
  assert.ok(Math.abs(ours.integrated - window.integrated) <= 1, 'integrated loudness');
  assert.ok(ours.truePeak <= -1, 'true peak');
});
