// The page's song against the window's: ?render-song, the page's own synthesizer, SoundFont,
// settings and limiter, for the whole song and each part alone, measured by song_report as
// the window's own render is, and by ffmpeg's EBU R128 meter beside the native export's.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { partNames, renderSongs, songReport } from '../song_render.mjs';
import { binary, openBrowser, patience, site } from './harness.mjs';

const run = promisify(execFile);
const song = path.join(site, 'song.mid');

let dir;
before(() => {
  dir = mkdtempSync(path.join(tmpdir(), 'luminax-song-'));
});
after(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// song_report's integrated loudness, true peak and lead figure.
async function report(args) {
  const { stdout } = await run(songReport, [song, ...args], { maxBuffer: 16 << 20 });
  const r128 = /integrated (-?[\d.]+) LUFS, true peak (-?[\d.]+) dBTP/.exec(stdout);
  const lead = /the lead within 3 dB of the rest \(500 Hz-4 kHz\) in (\d+) of (\d+) bars/.exec(stdout);
  assert.ok(r128 && lead, stdout.slice(-2000));
  return {
    integrated: Number(r128[1]),
    truePeak: Number(r128[2]),
    leadBars: Number(lead[1]),
    of: Number(lead[2]),
  };
}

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

test('?render-song: the page sounds like the window, measured alike', { timeout: 6 * patience }, async () => {
  await run(songReport, [song, '--write-parts', dir]);
  const nativeFile = path.join(dir, 'native.mkv');
  // The window's song as the export writes it (the same synthesizer, settings and limiter).
  const exported = run(binary, ['--record', nativeFile, '--record-size', '320x200', '--quiet'], {
    cwd: dir,
  });
  const windows = Promise.all([
    report(['--soundfont', '/usr/share/sounds/sf2/FluidR3_GM.sf2']),
    report(['--soundfont', '/usr/share/sounds/sf2/TimGM6mb.sf2']),
  ]);
  await renderSongs(dir, partNames(dir));
  const ours = await report(['--renders', dir]);
  const [fluidR3, timGM6mb] = await windows;
  await exported;
  const [metered, exportMetered] = await Promise.all([
    loudness(path.join(dir, 'song.wav')),
    loudness(nativeFile),
  ]);
  console.log(`page ${JSON.stringify(ours)} (ffmpeg ${JSON.stringify(metered)}); window with FluidR3_GM ` +
    `${JSON.stringify(fluidR3)}, with TimGM6mb ${JSON.stringify(timGM6mb)}; export ${JSON.stringify(exportMetered)}`);

  for (const window of [fluidR3, timGM6mb]) {
    assert.ok(Math.abs(ours.integrated - window.integrated) <= 1, 'integrated loudness');
  }
  assert.ok(ours.leadBars >= 0.9 * ours.of, `the lead within 3 dB in ${ours.leadBars} of ${ours.of} bars`);
  assert.ok(ours.truePeak <= -1, 'true peak');
  // ffmpeg's meter agrees with song_report's on the page's song, and the export with both.
  assert.ok(Math.abs(metered.integrated - ours.integrated) <= 0.2, 'the two meters');
  assert.ok(Math.abs(ours.integrated - exportMetered.integrated) <= 1, 'against the export');
  assert.ok(metered.truePeak <= -1, 'true peak, ffmpeg');
});

test('?render-song=NAME takes only a MIDI file of the page\'s folder', { timeout: 2 * patience }, async () => {
  const session = await openBrowser();
  try {
    const cases = [
      ['../index.html', "not the name of a .mid file of the page's folder"],
      ['https%3A%2F%2Fexample.com%2Fsong.mid', "not the name of a .mid file of the page's folder"],
      ['missing.mid', 'missing.mid: HTTP 404'],
    ];
    for (const [name, message] of cases) {
      const page = await session.browser.newPage();
      await page.goto(`${session.base}index.html?render-song=${name}`);
      await page.waitForFunction(() => document.title.startsWith('luminax: '), { timeout: patience });
      assert.equal(await page.title(), 'luminax: error', name);
      assert.ok((await page.$eval('#song-wav', (e) => e.textContent)).includes(message), name);
      await page.close();
    }
  } finally {
    await session.close();
  }
});
