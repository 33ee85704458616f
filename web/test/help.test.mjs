// The keys' help in the page, in Debian's Chromium, headless: the start prompt names its key,
// ? (or F1) shows the keys the page acts on, drawn by the shared overlay, and hides them again,
// and neither key reaches the intro.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { nativeFrameLog, openBrowser, patience, until } from './harness.mjs';

let session;
before(async () => {
  session = await openBrowser();
});
after(async () => {
  await session?.close();
});


// The live page at 1280 x 960, waiting for the first key; the SoundFont is refused so that
// the run does not wait for it.
async function waitingPage() {
  const page = await session.browser.newPage();
  await page.setViewport({ width: 1280, height: 960, deviceScaleFactor: 1 });
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.url().endsWith('/soundfont.sf2')) request.respond({ status: 404, body: 'no' });
    else request.continue();
  });
  await page.goto(`${session.base}index.html`);
  await until(page, () => window.luminax.state === 'waiting');
  return page;
}

async function pressQuestionMark(page) {
  await page.keyboard.down('Shift');
  await page.keyboard.press('Slash');
  await page.keyboard.up('Shift');
}

// The overlay's white dots below the message's rows, where the panel goes, once the overlay
// has been drawn again.
async function panelDots(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  return page.evaluate(() => {
    const c = document.getElementById('overlay');
    const d = c.getContext('2d').getImageData(0, 64, c.width / 2, c.height - 160).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] === 255 && d[i + 1] === 255 && d[i + 3] === 255) n++;
    return n;
  });
}

// A key of each entry of the help: [the keys as the help writes them, a code, shift].
const entries = [
  ['Space or P', 'Space', false], ['.', 'Period', false], ['Left/Right', 'ArrowLeft', false],
  ['PgUp/PgDn', 'PageUp', false], ['Home', 'Home', false], ['Q or Ctrl+Q', 'KeyQ', false],
  ['9/0', 'Digit9', false], ['M', 'KeyM', false], ['F12', 'F12', false],
  ['Shift+F12', 'F12', true], ['[/]', 'BracketLeft', false], ['Backspace', 'Backspace', false],
  ['X', 'KeyX', false], ['I', 'KeyI', false], ['L', 'KeyL', false], ['C', 'KeyC', false],
  ['? or F1', 'F1', false],
];

test('? shows the keys the page acts on over the picture and hides them again; the intro never sees it', async () => {
  const page = await waitingPage();
  await page.keyboard.press('Enter');
  await until(page, () => window.luminax.position() > 100);
  assert.equal(await page.evaluate(() => window.luminax.help()), '');
  const before = await panelDots(page);

  await pressQuestionMark(page);
  await until(page, () => window.luminax.help() !== '');
  const lines = (await page.evaluate(() => window.luminax.help())).trimEnd().split('\n');
  const listed = (keys) => lines.some((line) => line.startsWith(`${keys} `) || line === keys);
  for (const [keys, code, shift] of entries) {
    const acted = await page.evaluate((c, s) => window.luminax.isPlayerKey(c, s), code, shift);
    assert.equal(listed(keys), acted, `${keys}: listed exactly when the page acts on ${code}`);
  }
  for (const keys of ['Space or P', 'Left/Right', '? or F1', 'Esc']) assert.ok(listed(keys), keys);
  for (const keys of ['Q or Ctrl+Q', 'F12', 'Shift+F12']) assert.ok(!listed(keys), keys);
  assert.ok(!lines.some((line) => /F12|Ctrl\+Q/.test(line)), lines.join('\n'));
  const shown = await panelDots(page);
  assert.ok(shown > before + 20 * lines.length, `${shown} lit dots with the help, ${before} without`);

  await pressQuestionMark(page);
  await until(page, () => window.luminax.help() === '');
  assert.ok((await panelDots(page)) < shown / 4, 'the panel is gone');
  await page.keyboard.press('F1');
  await until(page, () => window.luminax.help() !== '');
  await page.keyboard.press('F1');
  await until(page, () => window.luminax.help() === '');

  // Neither key reached the intro (Shift does, as any modifier); the slash alone does, as any
  // key not the player's: its make and break codes.
  const sent = (text) => (text.match(/^key \d+ [0-9a-f]{2}$/gm) || []).map((line) => line.split(' ')[2]);
  const helpCodes = ['35', 'b5', '3b', 'bb'];
  const early = sent(await page.evaluate(() => window.luminax.session()));
  assert.deepEqual(early.filter((byte) => helpCodes.includes(byte)), [], early.join(' '));
  // Held across retraces, so that the port has the make code before the break code.
  await page.keyboard.down('Slash');
  await until(page, () => /^key \d+ 35$/m.test(window.luminax.session()));
  await page.keyboard.up('Slash');
  await until(page, () => /^key \d+ b5$/m.test(window.luminax.session()));
  await until(page, () => window.luminax.liveLog().trimEnd().split('\n').length > 60);
  await page.keyboard.press('Space');
  await until(page, () => window.luminax.paused());
  const [text, liveLog] = await page.evaluate(() =>
    [window.luminax.session(), window.luminax.liveLog()]);
  assert.deepEqual(sent(text).filter((byte) => helpCodes.includes(byte)), ['35', 'b5']);
  // The frames are the intro's alone: the native replay of the session shows the same.
  const dir = mkdtempSync(path.join(tmpdir(), 'luminax-help-'));
  try {
    writeFileSync(path.join(dir, 's.txt'), text);
    const native = (await nativeFrameLog(['--replay', path.join(dir, 's.txt')])).split('\n');
    const live = liveLog.trimEnd().split('\n');
    assert.ok(live.length > 50, `${live.length} lines`);
    assert.deepEqual(native.slice(0, live.length), live);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  await page.close();
});

test('the start prompt names the help key, and F1 as the first key starts with the help on show', async () => {
  const page = await waitingPage();
  assert.match(await page.evaluate(() => document.getElementById('prompt').textContent),
    /\? for the keys/);
  await page.keyboard.press('F1');
  await until(page, () => window.luminax.presentations.length >= 1 && window.luminax.help() !== '');
  const sent = (await page.evaluate(() => window.luminax.session())).match(/^key \d+ (3b|bb)$/gm);
  assert.equal(sent, null, 'F1 is not sent to the intro');
  await page.close();
});
