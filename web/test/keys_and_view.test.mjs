// The page's scan codes, picture geometry and start time, without a browser.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startSeconds } from '../site/player.js';
import { scanBytes } from '../site/scan_codes.js';
import { fitPicture, layoutCanvas, wholeMultipleWithin } from '../site/view.js';

test('keys send their set-1 bytes by position', () => {
  const cases = [
    ['Escape', false, [0x01]],
    ['Escape', true, [0x81]],
    ['KeyF', false, [0x21]],
    ['Enter', true, [0x9c]],
    ['F12', false, [0x58]],
    ['NumpadEnter', false, [0xe0, 0x1c]],
    ['ArrowLeft', true, [0xe0, 0xcb]],
    ['MetaLeft', false, [0xe0, 0x5b]],
    ['PrintScreen', false, [0xe0, 0x2a, 0xe0, 0x37]],
    ['PrintScreen', true, [0xe0, 0xb7, 0xe0, 0xaa]],
    ['Pause', false, [0xe1, 0x1d, 0x45, 0xe1, 0x9d, 0xc5]],
    ['Pause', true, []],
    ['AudioVolumeUp', false, []], // no PC keyboard has it
    ['', false, []],
  ];
  for (const [code, released, bytes] of cases) {
    assert.deepEqual(scanBytes(code, released), bytes, `${code} ${released ? 'up' : 'down'}`);
  }
});

test('the picture is the largest 4:3 rectangle, centred, enlarged by whole factors first', () => {
  const cases = [
    // page size, picture rectangle, whole-multiple step
    [[1600, 1200], { x: 0, y: 0, w: 1600, h: 1200 }, { w: 1600, h: 1200 }],
    [[1280, 800], { x: 106, y: 0, w: 1067, h: 800 }, { w: 960, h: 800 }],
    [[600, 900], { x: 0, y: 225, w: 600, h: 450 }, { w: 320, h: 400 }],
    [[1920, 1080], { x: 240, y: 0, w: 1440, h: 1080 }, { w: 1280, h: 1000 }],
    [[100, 50], { x: 16, y: 0, w: 67, h: 50 }, { w: 320, h: 200 }], // never below one time
  ];
  for (const [[width, height], rect, step] of cases) {
    const fitted = fitPicture(width, height);
    assert.deepEqual(fitted, rect, `${width} x ${height}`);
    assert.deepEqual(wholeMultipleWithin(fitted.w, fitted.h), step, `${width} x ${height}`);
  }
});

test('the canvas holds the whole multiple and is shown at the size of the picture', () => {
  const canvas = { width: 300, height: 150, style: {} };
  // a 1280 x 800 CSS pixel page at two device pixels a CSS pixel
  assert.equal(layoutCanvas(canvas, 2560, 1600, 2), true);
  assert.deepEqual([canvas.width, canvas.height], [1920, 1600]);
  assert.deepEqual(canvas.style, { left: '106.5px', top: '0px', width: '1066.5px', height: '800px' });
  assert.equal(layoutCanvas(canvas, 2560, 1600, 2), false, 'nothing to change the second time');
  assert.equal(layoutCanvas(canvas, 2560, 1920, 2), true);
  assert.deepEqual(canvas.style, { left: '0px', top: '0px', width: '1280px', height: '960px' });
});

test('the start time is read from the address', () => {
  const cases = [
    ['#t=1:05', 65], ['#t=65', 65], ['#t=0:07.5', 7.5], ['t=2', 2], ['#x=1&t=3', 3],
    ['#t=1:75', null], ['#t=', null], ['', null], ['#t=abc', null],
  ];
  for (const [hash, seconds] of cases) assert.equal(startSeconds(hash), seconds, hash);
});
