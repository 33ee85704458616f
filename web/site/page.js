// The page: the headless run that writes the frame log, or the live intro after a click, with
// its keyboard, fullscreen, the picture shown on every animation frame, and the song.
import { scanBytes } from './scan_codes.js';
import { fetchSoundFont, SongPlayer } from './synth.js';
import { drawSharp, layoutCanvas } from './view.js';

const canvas = document.getElementById('screen');
const prompt = document.getElementById('prompt');
const log = document.getElementById('frame-log');

// What tests and the benchmark read; nothing else depends on it.
const page = {
  mode: null,
  state: 'loading', // loading, waiting (for the click), running, ended, failed
  presentations: [], // [presentation, retrace] of each live presentation
  shown: 0, // the presentation on the canvas (0: a palette change, or none yet)
  animationFrames: 0,
  headlessMs: null,
  audioState: () => (live.context ? live.context.state : 'none'),
  peak: () => (live.player ? live.player.peak() : 0),
  stats: () => stats(),
};
window.luminax = page;

const live = { module: null, context: null, player: null, dirty: false, still: null };

function showPrompt(words, detail = '') {
  prompt.textContent = words;
  if (detail) {
    const small = document.createElement('small');
    small.textContent = detail;
    prompt.append(small);
  }
  prompt.hidden = false;
}

function resizeCanvas() {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(window.innerWidth * ratio));
  const height = Math.max(1, Math.round(window.innerHeight * ratio));
  return layoutCanvas(canvas, width, height, ratio);
}

const frame = document.createElement('canvas'); // the 320 x 200 picture
frame.width = 320;
frame.height = 200;
const pixels = new ImageData(320, 200);

function redraw() {
  drawSharp(canvas, frame);
}

function present() {
  page.animationFrames++;
  const resized = resizeCanvas();
  if (live.dirty && live.module) {
    const at = live.module._luminax_picture();
    pixels.data.set(live.module.HEAPU8.subarray(at, at + 320 * 200 * 4));
    frame.getContext('2d').putImageData(pixels, 0, 0);
    page.shown = live.pending;
    live.dirty = false;
    redraw();
  } else if (resized) {
    redraw();
  }
  requestAnimationFrame(present);
}

function stats() {
  const m = live.module;
  if (!m || page.state === 'waiting' || page.state === 'loading') return null;
  const stat = (i) => m._luminax_stat(i);
  return {
    presentations: stat(0),
    retraces: stat(1),
    lateFrames: stat(2),
    retracesLost: stat(3),
    ended: stat(4) === 1,
    longestFrameMs: stat(5),
    animationFrames: page.animationFrames,
  };
}

function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
  } else {
    document.documentElement.requestFullscreen().catch(() => {});
  }
}

async function start() {
  page.state = 'running';
  prompt.hidden = true;
  // Sound may only start from a gesture: the context is made and resumed inside it.
  live.context = new AudioContext();
  live.context.resume().catch(() => {});
  live.player = new SongPlayer(live.context, live.soundFont);
  const m = live.module;
  m.luminaxFrameReady = (presentation, retrace) => {
    if (presentation > 0) page.presentations.push([presentation, retrace]);
    live.pending = presentation;
    live.dirty = true;
  };
  m.luminaxStartSong = (song) => live.player.play(song);
  await m.ccall('luminax_live', null, [], [], { async: true });
  live.player.stop();
  page.state = 'ended';
  document.title = 'luminax: ended';
  showPrompt('Click to watch it again');
}

function sendKey(event, released) {
  for (const byte of scanBytes(event.code, released)) {
    live.module._luminax_key(byte);
  }
}

async function setUpLive() {
  page.mode = 'live';
  live.soundFont = fetchSoundFont();
  live.soundFont.catch(() => {}); // reported when the song is to start
  resizeCanvas();
  // The still frame: the opening as the native program draws it, until the click.
  const still = new Image();
  still.src = 'still.png';
  still.decode().then(
    () => {
      if (page.state !== 'loading' && page.state !== 'waiting') return; // the intro draws now
      frame.getContext('2d').drawImage(still, 0, 0);
      redraw();
    },
    () => {},
  );
  requestAnimationFrame(present);
  showPrompt('Loading…');
  try {
    live.module = await createLuminax();
  } catch (error) {
    console.error(error);
    page.state = 'failed';
    document.title = 'luminax: error';
    showPrompt('This browser cannot run the intro', String(error));
    return;
  }
  page.state = 'waiting';
  showPrompt(
    'Click or press a key to start',
    'with sound · Esc ends a scene · F or double click: fullscreen',
  );

  const begin = (event) => {
    if (page.state === 'waiting') {
      event.preventDefault();
      start().catch((error) => {
        console.error(error);
        page.state = 'failed';
        document.title = 'luminax: error';
      });
    } else if (page.state === 'ended' && event.type === 'click') {
      location.reload();
    }
  };
  window.addEventListener('click', begin);
  window.addEventListener('dblclick', (event) => {
    if (page.state !== 'waiting') toggleFullscreen();
    event.preventDefault();
  });
  window.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return; // the browser's own shortcuts
    if (page.state === 'waiting') {
      begin(event);
      return;
    }
    if (event.code === 'KeyF' && !event.repeat) toggleFullscreen();
    if (page.state === 'running') {
      sendKey(event, false);
      event.preventDefault();
    }
  });
  window.addEventListener('keyup', (event) => {
    if (page.state === 'running') {
      sendKey(event, true);
      event.preventDefault();
    }
  });
}

// Copies `text` as UTF-8 into memory allocated in the module; returns [address, bytes].
function heapText(m, text) {
  const bytes = new TextEncoder().encode(text);
  const at = m._malloc(Math.max(1, bytes.length));
  m.HEAPU8.set(bytes, at);
  return [at, bytes.length];
}

// The query's parameters, decoded here, one by one into the module's own memory: a query of
// megabytes must not go through the small stack that ccall's strings use.
function handParameters(m, parameters) {
  for (const [name, value] of parameters) {
    const [n, nBytes] = heapText(m, name);
    const [v, vBytes] = heapText(m, value);
    m._luminax_parameter(n, nBytes, v, vBytes);
    m._free(n);
    m._free(v);
  }
}

async function runHeadless() {
  page.mode = 'headless';
  canvas.hidden = true;
  log.hidden = false;
  try {
    const m = await createLuminax();
    handParameters(m, new URLSearchParams(location.search));
    const started = performance.now();
    const status = m._luminax_headless();
    page.headlessMs = performance.now() - started;
    log.textContent = m.ccall('luminax_text', 'string', [], []);
    document.title = status === 0 ? 'luminax: done' : 'luminax: error';
  } catch (error) {
    log.textContent = `the page could not run: ${error}`;
    document.title = 'luminax: error';
  }
}

if (new URLSearchParams(location.search).has('headless')) {
  runHeadless();
} else {
  setUpLive();
}
