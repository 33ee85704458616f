// The page's scan codes, the canvas's placing and the start time, without a browser.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startSeconds } from '../site/player.js';
import { scanBytes } from '../site/scan_codes.js';
import { layoutCanvas } from '../site/view.js';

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

test('the canvas holds the whole multiple and is shown at the size of the picture', () => {
  const canvas = { width: 300, height: 150, style: {} };
  // a 1280 x 800 CSS pixel page at two device pixels a CSS pixel: the places the window's
  // geometry gives (view_geometry_tests.cpp)
  const place = { x: 213, y: 0, w: 2133, h: 1600 };
  const whole = { w: 1920, h: 1600 };
  assert.equal(layoutCanvas(canvas, place, whole, 2), true);
  assert.deepEqual([canvas.width, canvas.height], [1920, 1600]);
  assert.deepEqual(canvas.style, { left: '106.5px', top: '0px', width: '1066.5px', height: '800px' });
  assert.equal(layoutCanvas(canvas, place, whole, 2), false, 'nothing to change the second time');
  assert.equal(layoutCanvas(canvas, { x: 0, y: 0, w: 2560, h: 1920 }, { w: 2560, h: 1800 }, 2), true);
  assert.deepEqual(canvas.style, { left: '0px', top: '0px', width: '1280px', height: '960px' });
});

test('the start time is read from the address', () => {
  const cases = [
    ['#t=1:05', 65], ['#t=65', 65], ['#t=0:07.5', 7.5], ['t=2', 2], ['#x=1&t=3', 3],
    ['#t=1:75', null], ['#t=', null], ['', null], ['#t=abc', null],
  ];
  for (const [hash, seconds] of cases) assert.equal(startSeconds(hash), seconds, hash);
});
