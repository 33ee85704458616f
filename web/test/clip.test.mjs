// C in the page, in Debian's Chromium, headless: the browser downloads the session so far with
// the clip's range and view marked (the A-B loop, else the last ten seconds, not before #t=),
// and the native program reads the download back.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import {
  copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import {
  binary, openBrowser, patience, pressAtPosition, startedPage, until, position,
} from './harness.mjs';

const run = promisify(execFile);

let session;
const folders = [];
before(async () => {
  session = await openBrowser();
});
after(async () => {
  await session?.close();
  for (const dir of folders) rmSync(dir, { recursive: true, force: true });
});


// A started page whose downloads go to a folder of their own, returned with it.
async function pageWithDownloads(suffix = '') {
  const page = await startedPage(session, { suffix });
  const dir = mkdtempSync(path.join(tmpdir(), 'luminax-clip-'));
  folders.push(dir);
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
  return { page, dir };
}

// The file the browser downloads as `name` into `dir`, once it is complete.
async function downloaded(dir, name) {
  const file = path.join(dir, name);
  const limit = Date.now() + patience;
  while (!existsSync(file) || existsSync(`${file}.crdownload`)) {
    assert.ok(Date.now() < limit, `no ${name} downloaded`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return readFileSync(file, 'utf8');
}

// Paused at a known position, returned. The retrace being waited for as the pause came still
// begins, whenever the page's thread gets to it; a step back is exact and holds where it lands.
async function pause(page) {
  await page.keyboard.press('Space');
  await until(page, () => window.luminax.paused());
  await pressAtPosition(page, 'Comma');
  await until(page, () => !window.luminax.seeking());
  return position(page);
}

describe('C in the page', () => {
  test('after L and L it downloads the session so far with the loop marked', async () => {
    const { page, dir } = await pageWithDownloads();
    await until(page, () => window.luminax.position() > 300);
    await page.keyboard.press('KeyA'); // a key of the intro's, in the session
    await until(page, () => /\nkey \d+ 9e\n/.test(window.luminax.session()));
    await until(page, (r) => window.luminax.position() > r + 2,
      Number(/\nkey (\d+) 9e\n/.exec(await page.evaluate(() => window.luminax.session()))[1]));
    const a = await pause(page);
    await page.keyboard.press('KeyL');
    await page.keyboard.press('ArrowRight');
    await until(page, (p) => window.luminax.position() === p + 350 && !window.luminax.seeking(), a);
    await page.keyboard.press('KeyL');
    await until(page, () => /^loop \d/.test(window.luminax.message ?? ''));
    const soFar = await page.evaluate(() => window.luminax.session());
    assert.match(soFar, /\nkey \d+ [19]e\n/, 'the intro had the key');
    await page.keyboard.press('KeyC');
    const text = await downloaded(dir, 'luminax-clip-0001.session');
    assert.equal(text, `${soFar}clip ${a} ${a + 350} picture\n`);
    await until(page, () => window.luminax.message === 'saved luminax-clip-0001.session');

    // The native program reads it (its headless run leaves the mark aside): the same run.
    const work = mkdtempSync(path.join(tmpdir(), 'luminax-clip-'));
    folders.push(work);
    const log = async (file) => {
      const args = ['--headless', '--replay', file, '--frame-log', 'run.log', '-y'];
      await run(binary, args, { cwd: work });
      return readFileSync(path.join(work, 'run.log'), 'utf8');
    };
    copyFileSync(path.join(dir, 'luminax-clip-0001.session'), path.join(work, 'marked.session'));
    writeFileSync(path.join(work, 'plain.session'), soFar);
    assert.equal(await log('marked.session'), await log('plain.session'));
    await page.close();
  });

  test('with no loop it marks the last ten seconds and the view on show, each C under the next number', async () => {
    const { page, dir } = await pageWithDownloads();
    await page.keyboard.press('ArrowUp'); // a minute on
    await until(page, () => window.luminax.position() > 4205 && !window.luminax.seeking());
    const q = await pause(page);
    // ten seconds at 70.086 retraces a second, in whole retraces
    const back = 700;
    await page.keyboard.press('KeyC');
    const first = await downloaded(dir, 'luminax-clip-0001.session');
    assert.match(first, new RegExp(`\nclip ${q - back} ${q} picture\n$`));
    await page.keyboard.press('ArrowRight');
    await until(page, (p) => window.luminax.position() === p + 350 && !window.luminax.seeking(), q);
    // The view on show is the one marked: X twice goes from the picture to the background.
    await page.keyboard.press('KeyX');
    await page.keyboard.press('KeyX');
    await until(page, () => window.luminax.message === 'view background');
    await page.keyboard.press('KeyC');
    const second = await downloaded(dir, 'luminax-clip-0002.session');
    assert.match(second, new RegExp(`\nclip ${q + 350 - back} ${q + 350} background\n$`));
    await page.close();
  });

  test('a clip of the last ten seconds starts no earlier than #t=', async () => {
    const { page, dir } = await pageWithDownloads('#t=0:05');
    await until(page, () => window.luminax.position() > 450 && !window.luminax.seeking());
    const at = await pause(page);
    assert.ok(at < 350 + 700, `${at}`);
    await page.keyboard.press('KeyC');
    const text = await downloaded(dir, 'luminax-clip-0001.session');
    assert.match(text, new RegExp(`\nclip 350 ${at} picture\n$`));
    await page.close();
  });
});
