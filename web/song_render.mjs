// The page's own renders of the song for song_report: index.html?render-song in Debian's
// Chromium, headless, for the whole song and for each part alone.
// Usage: node song_render.mjs DIR, where DIR holds part-1.mid to part-8.mid (song_report
// --write-parts DIR); writes DIR/song.wav and DIR/part-N.wav for song_report --renders DIR.
import { cpSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openBrowser, patience, root as checkout, site } from './test/harness.mjs';

// The report's program, from the native build beside the page's (scripts/web.sh).
export const songReport =
  process.env.LUMINAX_SONG_REPORT || path.join(checkout, 'build/web/native/tools/song_report');

// Renders the site's MIDI files `names` (song.mid: the song) on pages `tabs` at a time and
// writes each as NAME.wav into `dir`. The parts come from `dir`, served beside a copy of the
// site, so that the built site stays as it is.
export async function renderSongs(dir, names, tabs = 3) {
  const root = mkdtempSync(path.join(tmpdir(), 'luminax-render-'));
  let session;
  try {
    cpSync(site, root, { recursive: true });
    for (const name of names) {
      if (name !== 'song.mid') cpSync(path.join(dir, name), path.join(root, name));
    }
    session = await openBrowser(root);
    const queue = [...names];
    const worker = async () => {
      for (let name = queue.shift(); name; name = queue.shift()) {
        const page = await session.browser.newPage();
        await page.goto(`${session.base}index.html?render-song=${name}`);
        await page.waitForFunction(() => document.title.startsWith('luminax: '), {
          timeout: 3 * patience,
        });
        const title = await page.title();
        const text = await page.evaluate(() => document.getElementById('song-wav').textContent);
        await page.close();
        if (title !== 'luminax: done') throw new Error(`?render-song=${name}: ${text.slice(0, 300)}`);
        writeFileSync(path.join(dir, name.replace(/\.mid$/, '.wav')), Buffer.from(text, 'base64'));
      }
    };
    await Promise.all(Array.from({ length: tabs }, worker));
  } finally {
    await session?.close();
    rmSync(root, { recursive: true, force: true });
  }
}

// The whole song and every part that song_report wrote into `dir`.
export function partNames(dir) {
  return ['song.mid', ...readdirSync(dir).filter((name) => /^part-\d+\.mid$/.test(name)).sort()];
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const dir = process.argv[2];
  if (!dir || process.argv.length > 3) {
    console.error('usage: node song_render.mjs DIR (with the parts of song_report --write-parts DIR)');
    process.exit(2);
  }
  await renderSongs(dir, partNames(dir));
}
