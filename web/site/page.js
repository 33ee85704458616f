// The page: the headless run that writes the frame log, or the live intro after a click, with
// its keyboard, fullscreen, the picture shown on every animation frame, and the song; and the
// player: pause, step, exact seeks, the timeline with its scenes, on-screen messages, touch
// controls, a start time in the address, the session to download and a session to drop.
import { startTime } from './player.js';
import { scanBytes } from './scan_codes.js';
import { fetchSoundFont, renderSong, sampleRate, SongPlayer } from './synth.js';
import { drawSharp, layoutCanvas } from './view.js';

const canvas = document.getElementById('screen');
const overlay = document.getElementById('overlay');
const controls = document.getElementById('controls');
const prompt = document.getElementById('prompt');
const log = document.getElementById('frame-log');

// What tests and the benchmark read; nothing else depends on it.
const page = {
  mode: null,
  state: 'loading', // loading, waiting (for the click), running, ended, failed
  presentations: [], // [presentation, retrace] of each live presentation
  shown: 0, // the presentation on the canvas (0: a palette change, or none yet)
  drawnView: null, // the view it is drawn as
  animationFrames: 0,
  headlessMs: null,
  audioState: () => (live.context ? live.context.state : 'none'),
  peak: () => (live.player ? live.player.peak() : 0),
  stats: () => stats(),
  // the player's side
  get message() { // the on-screen message, while it shows
    const m = live.module;
    const text = m && page.state !== 'loading' ? m.UTF8ToString(m._luminax_message()) : '';
    return text || null;
  },
  position: () => (live.module ? live.module._luminax_position() : 0),
  paused: () => (live.module ? live.module._luminax_paused() === 1 : false),
  seeking: () => (live.module ? live.module._luminax_seeking() === 1 : false),
  timeline: () => timelineState(),
  songBpm: () => (live.player ? live.player.bpm() : Promise.resolve(null)),
  songTick: () => (live.player ? live.player.tick() : Promise.resolve(null)),
  timelineShown: () => (live.module ? live.module._luminax_timeline_shown() === 1 : false),
  session: () => (live.module ? live.module.UTF8ToString(live.module._luminax_session()) : ''),
  liveLog: () => (live.module ? live.module.UTF8ToString(live.module._luminax_live_log()) : ''),
  help: () => (live.module ? live.module.UTF8ToString(live.module._luminax_help()) : ''),
  isPlayerKey: (code, shift = false) => (live.module ? isPlayerKey(code, shift) : false),
  seekMs: [], // how long each seek took, from the key to the target's picture
  // the study keys: the view on show, and the state panel's lines and the pointer's label as
  // the overlay last drew them
  view: () => (live.module ? live.module.UTF8ToString(live.module._luminax_view_name()) : null),
  panel: () => (live.module ? live.module.UTF8ToString(live.module._luminax_panel_text()) : ''),
  pointerLabel: () =>
    (live.module ? live.module.UTF8ToString(live.module._luminax_pointer_label()) : ''),
};
window.luminax = page;

const live = {
  module: null, context: null, player: null, dirty: false, still: null,
  volume: 100, muted: false, baseGain: null, song: null, songStarted: false,
  overlaySize: '', seekStarted: null, running: false,
};

function showPrompt(words, detail = '') {
  prompt.textContent = words;
  if (detail) {
    const small = document.createElement('small');
    small.textContent = detail;
    prompt.append(small);
  }
  prompt.hidden = false;
}

// Places the canvas as the window places its picture; false until the module is there.
function resizeCanvas() {
  const m = live.module;
  if (!m) return false;
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(window.innerWidth * ratio));
  const height = Math.max(1, Math.round(window.innerHeight * ratio));
  const at = m._luminax_view(width, height) >> 2;
  const [x, y, w, h, wholeW, wholeH] = m.HEAP32.subarray(at, at + 6);
  return layoutCanvas(canvas, { x, y, w, h }, { w: wholeW, h: wholeH }, ratio);
}

const frame = document.createElement('canvas'); // the picture, or the view on show, at its size
frame.width = 320;
frame.height = 200;
let pixels = new ImageData(320, 200);

function redraw() {
  drawSharp(canvas, frame);
}

function present() {
  page.animationFrames++;
  const resized = resizeCanvas();
  if (live.dirty && live.module) {
    const m = live.module;
    const [w, h] = [m._luminax_picture_width(), m._luminax_picture_height()];
    if (pixels.width !== w || pixels.height !== h) {
      [frame.width, frame.height] = [w, h];
      pixels = new ImageData(w, h);
    }
    const at = m._luminax_picture();
    pixels.data.set(m.HEAPU8.subarray(at, at + w * h * 4));
    frame.getContext('2d').putImageData(pixels, 0, 0);
    page.shown = live.pending;
    page.drawnView = page.view();
    live.dirty = false;
    redraw();
  } else if (resized) {
    redraw();
  }
  if (live.module && page.state !== 'loading') {
    drawOverlay();
    controlsFollowTheTimeline();
  }
  requestAnimationFrame(present);
}

// --- the player ---

// Why the address's start time would show nothing, in the player's words; '' when it is fine.
function startRefusal(m, start) {
  if (start === null) return '';
  const [at, bytes] = heapText(m, start.words);
  const refused = m.UTF8ToString(m._luminax_start_refusal(start.seconds, at, bytes));
  m._free(at);
  return refused;
}

function showMessage(text) {
  const m = live.module;
  const [at, bytes] = heapText(m, text);
  m._luminax_show_message(at, bytes);
  m._free(at);
}

// What the timeline shows, for the tests: the position, the run's end, the scenes and the one
// on show, with the input so far.
function timelineState() {
  const m = live.module;
  if (!m || page.state !== 'running') return null;
  const starts = [];
  for (let i = 0; i < m._luminax_scene_count(); i++) starts.push(m._luminax_scene_start(i));
  const end = m._luminax_run_end();
  const position = Math.min(page.position(), end);
  const scene = m.UTF8ToString(m._luminax_scene_name(m._luminax_scene_at(position)));
  const text = m.UTF8ToString(m._luminax_timeline_text());
  return { position, end, starts, scene, text, speed: m.UTF8ToString(m._luminax_timeline_speed_text()) };
}

// The overlay's pieces, laid out and drawn by the player's own code, put on the canvas.
function drawOverlay() {
  const m = live.module;
  if (!m) return;
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(window.innerWidth * ratio));
  const height = Math.max(1, Math.round(window.innerHeight * ratio));
  const pieces = m._luminax_overlay(width, height);
  const size = `${width}x${height}`;
  if (pieces < 0 && size === live.overlaySize) return;
  live.overlaySize = size;
  overlay.width = width;
  overlay.height = height;
  const c = overlay.getContext('2d');
  for (let i = 0; i < Math.max(0, pieces); i++) {
    const at = m._luminax_overlay_piece(i) >> 2;
    const [x, y, w, h, rgba] = m.HEAP32.subarray(at, at + 5);
    c.putImageData(new ImageData(new Uint8ClampedArray(m.HEAPU8.buffer, rgba, w * h * 4), w, h), x, y);
  }
}

// The song follows the intro as the player asks: paused with it, moved where a seek has gone,
// at the player's volume.
function songPaused(paused) {
  const synth = live.player && live.player.synth;
  if (!synth || !live.songStarted) return;
  if (paused) {
    synth.stopPlayer();
    synth.midiAllSoundsOff?.();
  } else {
    synth.playPlayer().catch(() => {});
  }
}

// The player tells the song's tick to go on from (its own tempo map's).
function songSeek(tick) {
  const synth = live.player && live.player.synth;
  if (!synth || !live.songStarted || !live.song) return;
  synth.midiAllSoundsOff?.();
  synth.seekPlayer(tick);
}

function songTempo(factor) {
  if (live.player) live.player.setTempo(factor);
}

function songVolume(percent) {
  live.volume = percent;
  const synth = live.player && live.player.synth;
  if (synth && live.songStarted) {
    if (live.baseGain === null) live.baseGain = synth.getGain();
    synth.setGain((live.baseGain * percent) / 100);
  }
}

// A seek's picture is on show.
function wentLive() {
  if (live.seekStarted !== null) {
    page.seekMs.push(performance.now() - live.seekStarted);
    live.seekStarted = null;
  }
}

// A seek has been asked: the run goes on to it (again, when it had ended).
function seeking() {
  live.seekStarted = performance.now();
  if (!live.running) runLive();
}

function seekTo(retrace) {
  const m = live.module;
  const target = m._luminax_seek_to(retrace);
  showMessage(m.UTF8ToString(m._luminax_seek_message(target)));
  seeking();
}

// What the player's key table makes of a press of the key `code` (KeyboardEvent.code), done
// by the player: one of keyOutcome.
const keyOutcome = { notThePlayers: 0, done: 1, fullscreen: 2, seeking: 3, download: 4 };
function playerKey(code, shift = false, repeat = false) {
  const m = live.module;
  const [at, bytes] = heapText(m, code);
  const outcome = m._luminax_player_key(at, bytes, shift ? 1 : 0, repeat ? 1 : 0);
  m._free(at);
  if (outcome === keyOutcome.fullscreen && !repeat) toggleFullscreen();
  if (outcome === keyOutcome.seeking) seeking();
  if (outcome === keyOutcome.download) downloadClipSession(m);
  return outcome;
}

function isPlayerKey(code, shift) {
  const m = live.module;
  const [at, bytes] = heapText(m, code);
  const is = m._luminax_is_player_key(at, bytes, shift ? 1 : 0) === 1;
  m._free(at);
  return is;
}

function download(text, name) {
  const blob = new Blob([text], { type: 'text/plain' });
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}

function downloadSession() {
  download(page.session(), 'luminax-session.txt');
  showMessage('saved luminax-session.txt');
}

// C: the session with the clip marked, as the player made it and said so.
function downloadClipSession(m) {
  const text = m.UTF8ToString(m._luminax_clip_session());
  download(text, m.UTF8ToString(m._luminax_clip_session_name()));
}

async function replayFile(file) {
  const m = live.module;
  // Refused before it is read, as the native program refuses it: a huge file would not fit.
  const [name, nameBytes] = heapText(m, file.name);
  const tooLarge = m._luminax_session_too_large(name, nameBytes, file.size);
  m._free(name);
  if (tooLarge) {
    showMessage(m.UTF8ToString(m._luminax_text()));
    return;
  }
  const [at, bytes] = heapText(m, await file.text());
  const status = m._luminax_replay(at, bytes);
  m._free(at);
  if (status !== 0) {
    showMessage(`not a session: ${m.UTF8ToString(m._luminax_text())}`);
    return;
  }
  showMessage(`replaying ${file.name}`);
  if (!live.running) runLive();
}

// The touch controls show while the timeline does.
function showControls() {
  if (page.state !== 'running' || !live.module) return;
  live.module._luminax_pointer_moved();
  controls.hidden = false;
}

function controlsFollowTheTimeline() {
  const shown = page.state === 'running' && live.module._luminax_timeline_shown() === 1;
  if (controls.classList.contains('shown') !== shown) controls.classList.toggle('shown', shown);
}

function setUpPlayer() {
  const button = (id, what) => document.getElementById(id).addEventListener('click', (event) => {
    event.stopPropagation();
    what();
    showControls();
  });
  button('play', () => playerKey('Space'));
  button('quieter', () => playerKey('Digit9'));
  button('louder', () => playerKey('Digit0'));
  button('full', () => toggleFullscreen());
  button('save', downloadSession);
  window.addEventListener('pointermove', (event) => {
    pointAt(event);
    if (live.dragging) seekOnTimeline(event);
    if (event.pointerType !== 'mouse' || event.movementX || event.movementY) showControls();
  });
  window.addEventListener('pointerdown', (event) => {
    pointAt(event);
    // A press on the timeline seeks there, and so does each move while it is held.
    live.pressedOnTimeline = seekOnTimeline(event);
    live.dragging = live.pressedOnTimeline;
    if (event.pointerType === 'touch') showControls();
  });
  const release = (event) => {
    live.dragging = false;
    if (event.pointerType !== 'mouse' && live.module) live.module._luminax_pointer(-1, -1);
  };
  window.addEventListener('pointerup', release);
  window.addEventListener('pointercancel', release);
  document.documentElement.addEventListener('pointerleave', () => {
    if (live.module) live.module._luminax_pointer(-1, -1);
  });
  // The wheel seeks, as in the window: away from you goes ahead.
  window.addEventListener('wheel', (event) => {
    if ((page.state !== 'running' && page.state !== 'ended') || event.deltaY === 0) return;
    event.preventDefault();
    if (live.module._luminax_wheel(event.deltaY < 0 ? 1 : 0) === keyOutcome.seeking) seeking();
  }, { passive: false });
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    const file = event.dataTransfer && event.dataTransfer.files[0];
    if (file && page.state !== 'loading' && page.state !== 'waiting') replayFile(file);
  });
  page.replayText = (name, text) => replayFile(new File([text], name));
}

// The pointer, in the device pixels the overlay is laid out in.
function devicePoint(event) {
  const ratio = window.devicePixelRatio || 1;
  return [Math.round(event.clientX * ratio), Math.round(event.clientY * ratio)];
}

function pointAt(event) {
  if (live.module) live.module._luminax_pointer(...devicePoint(event));
}

// A press or a drag on the timeline on show seeks there; true when it was on it.
function seekOnTimeline(event) {
  if (!live.module || (page.state !== 'running' && page.state !== 'ended')) return false;
  const target = live.module._luminax_timeline_at(...devicePoint(event));
  if (target < 0) return false;
  if (target !== live.draggedTo || !live.dragging) seekTo(target);
  live.draggedTo = target;
  return true;
}

// The click that ends a press on the timeline has sought already; true when it was one.
function timelineClick() {
  const was = live.pressedOnTimeline;
  live.pressedOnTimeline = false;
  return was;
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
    document.exitFullscreen().catch(() => showMessage('fullscreen refused'));
  } else if (!document.documentElement.requestFullscreen) {
    showMessage('fullscreen refused');
  } else {
    document.documentElement.requestFullscreen().catch(() => showMessage('fullscreen refused'));
  }
}

async function start() {
  page.state = 'running';
  prompt.hidden = true;
  // Sound may only start from a gesture: the context is made and resumed inside it.
  live.context = new AudioContext({ sampleRate });
  live.context.resume().catch(() => {});
  live.player = new SongPlayer(live.context, live.soundFont);
  const m = live.module;
  m.luminaxFrameReady = (presentation, retrace) => {
    if (presentation > 0) page.presentations.push([presentation, retrace]);
    live.pending = presentation;
    live.dirty = true;
  };
  m.luminaxStartSong = async (song) => {
    if (live.songStarted) {
      songSeek(0); // a replay: the synthesizer has the song already
      return true;
    }
    live.song = song;
    const started = await live.player.play(song);
    live.songStarted = started;
    if (!started) showMessage('no sound: the synthesizer did not start');
    else if (live.context.state !== 'running') showMessage('no audio device');
    if (started && live.volume !== 100) songVolume(live.volume);
    return started;
  };
  m.luminaxWentLive = wentLive;
  m.luminaxPictureChanged = () => {
    live.dirty = true;
  };
  m.luminaxSongPaused = songPaused;
  m.luminaxSongSeek = songSeek;
  m.luminaxSongVolume = songVolume;
  m.luminaxSongTempo = songTempo;
  if (plainKeys) m._luminax_plain_keys();
  const start = startTime(location.hash);
  if (start !== null) {
    live.seekStarted = performance.now();
    // there before the run begins, and no clip goes back past it
    m._luminax_start_from(m._luminax_retrace_at_seconds(start.seconds));
  }
  await runLive();
}

// Runs the intro until it has ended (again, after a seek or a replay once it had).
async function runLive() {
  const m = live.module;
  live.running = true;
  page.state = 'running';
  prompt.hidden = true;
  document.title = 'luminax';
  await m.ccall('luminax_live', null, [], [], { async: true });
  live.running = false;
  if (live.player && live.songStarted) live.player.stop();
  page.state = 'ended';
  document.title = 'luminax: ended';
  showPrompt('Click to watch it again', 'or seek on the timeline, or drop a session file');
}

// ?plain-keys: Escape reaches the port as a PC keyboard sends it, for as long as it is held.
const plainKeys = new URLSearchParams(location.search).has('plain-keys');

// Escape is shaped as in the window, by the player (one press, one scene).
function sendKey(event, released) {
  for (const byte of scanBytes(event.code, released)) {
    live.module._luminax_key(byte);
  }
}

async function setUpLive() {
  page.mode = 'live';
  live.soundFont = fetchSoundFont();
  live.soundFont.catch(() => {}); // reported when the song is to start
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
  // A start past the end is refused before anything plays, as the command line refuses it.
  const refused = startRefusal(live.module, startTime(location.hash));
  if (refused) {
    page.state = 'refused';
    document.title = 'luminax: refused';
    showPrompt(refused, 'remove #t= from the address to watch it from the start');
    return;
  }
  // view=NAME starts with that view; a bad name is refused in the command line's words.
  handParameters(live.module, query);
  if (live.module._luminax_live_query() !== 0) {
    page.state = 'refused';
    document.title = 'luminax: refused';
    showPrompt(live.module.UTF8ToString(live.module._luminax_text()),
      'remove view= from the address to watch the picture');
    return;
  }
  page.state = 'waiting';
  showPrompt(
    'Click or press a key to start',
    'with sound · Esc ends a scene · F or double click: fullscreen · ? for the keys',
  );

  setUpPlayer();
  const begin = (event) => {
    if (page.state === 'waiting') {
      event.preventDefault();
      start().catch((error) => {
        console.error(error);
        page.state = 'failed';
        document.title = 'luminax: error';
      });
    } else if (event.type === 'click' && timelineClick()) {
      event.preventDefault();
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
      const [at, bytes] = heapText(live.module, event.code);
      live.module._luminax_starting_key(at, bytes, event.shiftKey ? 1 : 0);
      live.module._free(at);
    } else if (page.state === 'ended') {
      // A seek plays on from its target; any other key watches it again, as a click does.
      event.preventDefault();
      if (playerKey(event.code, event.shiftKey, event.repeat) !== keyOutcome.seeking) {
        location.reload();
      }
    } else if (page.state === 'running') {
      if (playerKey(event.code, event.shiftKey, event.repeat) === keyOutcome.notThePlayers) {
        sendKey(event, false);
      }
      event.preventDefault();
    }
  });
  window.addEventListener('keyup', (event) => {
    if (page.state === 'running' && !isPlayerKey(event.code, event.shiftKey)) {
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

// index.html?render-song: the whole song as the page plays it, as a base64 WAV file, for
// anyone to measure; ?render-song=NAME.mid renders that MIDI file of the site instead (the
// song's parts alone, for song_report). Only a plain name of this folder is taken.
async function runRenderSong(name) {
  page.mode = 'render-song';
  canvas.hidden = true;
  const out = document.getElementById('song-wav');
  out.hidden = false;
  try {
    if (name && !/^[\w-]+\.mid$/.test(name)) {
      throw new Error(`render-song=${name}: not the name of a .mid file of the page's folder`);
    }
    out.textContent = await renderSong(name || undefined);
    document.title = 'luminax: done';
  } catch (error) {
    out.textContent = `the page could not render the song: ${error}`;
    document.title = 'luminax: error';
  }
}

const query = new URLSearchParams(location.search);
if (query.has('render-song')) {
  runRenderSong(query.get('render-song'));
} else if (query.has('headless')) {
  runHeadless();
} else {
  setUpLive();
}
