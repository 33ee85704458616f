// The WebAssembly SIMD kernels against their plain twins, byte for byte: the native suite's
// kernel tests, built for the browser, run in Debian's Chromium.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import puppeteer from 'puppeteer-core';
import { startServer } from '../serve.mjs';
import { chromium, patience, root } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const built = path.join(root, 'build/web/wasm');

test('the fast kernels of the browser build give the plain kernels\' bytes', async () => {
  assert.ok(existsSync(path.join(built, 'fast_kernels_tests.wasm')),
    'build the page first (scripts/web.sh --build)');
  const dir = mkdtempSync(path.join(tmpdir(), 'luminax-kernels-'));
  copyFileSync(path.join(here, 'kernels/index.html'), path.join(dir, 'index.html'));
  for (const name of ['fast_kernels_tests.js', 'fast_kernels_tests.wasm']) {
    copyFileSync(path.join(built, name), path.join(dir, name));
  }
  const server = await startServer(dir);
  const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    await page.waitForFunction(() => document.title.startsWith('exit '), { timeout: patience });
    const [title, output] = await page.evaluate(() =>
      [document.title, document.getElementById('out').textContent]);
    assert.equal(title, 'exit 0', output);
    // Each test ran with the SIMD set and with the portable one; none of them was skipped.
    for (const set of ['wasm_simd', 'portable']) {
      assert.match(output, new RegExp(`\\[       OK \\] KernelSets/FastKernels\\.Blur\\w*/${set}`));
    }
    assert.doesNotMatch(output, /SKIPPED .*wasm_simd/);
    assert.match(output, /\[  PASSED  \] \d+ tests/);
  } finally {
    await browser.close();
    await new Promise((resolve) => server.close(resolve));
    rmSync(dir, { recursive: true, force: true });
  }
});
