// The song's synthesizer: FluidSynth compiled to WebAssembly (js-synthesizer) in an
// AudioWorklet, with a General MIDI SoundFont and the window's own settings, channel levels
// and limiter (synth_settings.json and limiter.wasm, made from the native program's table
// and code), and a level meter behind it. renderSong plays the whole song offline with the same.

export const soundFontUrl = 'soundfont.sf2';
export const settingsUrl = 'synth_settings.json';
export const limiterUrl = 'limiter.wasm';
export const songUrl = 'song.mid';
// The native program renders the song at this rate, and its limiter is timed for it.
export const sampleRate = 48000;

function fetchBytes(url) {
  return fetch(url).then((response) => {
    if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
    return response.arrayBuffer();
  });
}

// Starts downloading the SoundFont at once, before the click, so that the prompt is short.
export function fetchSoundFont(url = soundFontUrl) {
  return fetchBytes(url);
}

export function fetchSettings(url = settingsUrl) {
  return fetchBytes(url).then((bytes) => JSON.parse(new TextDecoder().decode(bytes)));
}

// FluidSynth's settings by name, as js-synthesizer takes them; the others (the sample rate,
// the native program's memory and player settings) have no counterpart here.
const settingNames = {
  'synth.gain': 'initialGain',
  'synth.reverb.active': 'reverbActive',
  'synth.reverb.room-size': 'reverbRoomSize',
  'synth.reverb.damp': 'reverbDamp',
  'synth.reverb.width': 'reverbWidth',
  'synth.reverb.level': 'reverbLevel',
  'synth.chorus.active': 'chorusActive',
  'synth.chorus.nr': 'chorusNr',
  'synth.chorus.level': 'chorusLevel',
  'synth.chorus.speed': 'chorusSpeed',
  'synth.chorus.depth': 'chorusDepth',
  'synth.polyphony': 'polyphony',
  'synth.midi-channels': 'midiChannelCount',
};
const flags = new Set(['reverbActive', 'chorusActive']);

export function synthesizerSettings(table) {
  const settings = {};
  for (const [name, value] of Object.entries(table.settings)) {
    const key = settingNames[name];
    if (key) settings[key] = flags.has(key) ? value !== 0 : value;
  }
  settings.initialGain *= 10 ** (table.gain_decibels / 20);
  return settings;
}

// The limiter, the native program's own as WebAssembly, on interleaved stereo blocks.
class Limiter {
  constructor(wasm) {
    const { exports } = new WebAssembly.Instance(new WebAssembly.Module(wasm));
    exports._initialize();
    this.exports = exports;
    this.frames = exports.luminax_limiter_block_frames();
    this.block = new Float32Array(exports.memory.buffer, exports.luminax_limiter_block(), 2 * this.frames);
    this.delay = exports.luminax_limiter_delay_frames();
  }

  process(frames) {
    this.exports.luminax_limiter_process(frames);
  }
}

function loadScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`${src} did not load`));
    document.head.append(script);
  });
}

// A WAV file of interleaved 32-bit float stereo.
function wavFile(samples, rate) {
  const data = samples.length * 4;
  const view = new DataView(new ArrayBuffer(44 + data));
  const text = (at, s) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, 36 + data, true);
  text(8, 'WAVEfmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 3, true); // IEEE float
  view.setUint16(22, 2, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 8, true);
  view.setUint16(32, 8, true);
  view.setUint16(34, 32, true);
  text(36, 'data');
  view.setUint32(40, data, true);
  new Float32Array(view.buffer, 44).set(samples);
  return new Uint8Array(view.buffer);
}

function base64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

// Renders the whole song (or another MIDI file of the site), and 4 s of its decay, offline
// with the page's synthesizer, SoundFont, settings and limiter; returns it as a base64 WAV file.
export async function renderSong(url = songUrl, tailSeconds = 4) {
  const [table, soundFont, song, wasm] = await Promise.all([
    fetchSettings(),
    fetchSoundFont(),
    fetchBytes(url),
    fetchBytes(limiterUrl),
    loadScript('libfluidsynth.js'),
  ]);
  await JSSynth.waitForReady();
  const synth = new JSSynth.Synthesizer();
  synth.init(sampleRate, synthesizerSettings(table));
  await synth.loadSFont(soundFont);
  for (const [channel, decibels] of table.channel_decibels) {
    synth.setGenerator(channel, 48, -10 * decibels); // initial attenuation, centibels
  }
  await synth.addSMFDataToPlayer(song);
  await synth.playPlayer();

  const limiter = new Limiter(wasm);
  const left = new Float32Array(limiter.frames);
  const right = new Float32Array(limiter.frames);
  const chunks = [];
  let frames = 0;
  let tail = -1; // frames rendered after the player finished
  let skip = limiter.delay; // the limiter's look-ahead, rendered before the first frame out
  while (tail < 0 || tail < tailSeconds * sampleRate) {
    synth.render([left, right]);
    for (let i = 0; i < limiter.frames; i++) {
      limiter.block[2 * i] = left[i];
      limiter.block[2 * i + 1] = right[i];
    }
    limiter.process(limiter.frames);
    const out = limiter.block.slice(2 * Math.min(skip, limiter.frames));
    skip = Math.max(0, skip - limiter.frames);
    chunks.push(out);
    frames += out.length / 2;
    if (tail >= 0) tail += limiter.frames;
    else if (!synth.isPlayerPlaying()) tail = 0;
  }
  synth.close();
  const samples = new Float32Array(2 * frames);
  let at = 0;
  for (const chunk of chunks) {
    samples.set(chunk, at);
    at += chunk.length;
  }
  return base64(wavFile(samples, sampleRate));
}

export class SongPlayer {
  constructor(context, soundFont, settings = fetchSettings(), limiter = fetchBytes(limiterUrl)) {
    this.context = context;
    this.synth = null;
    this.analyser = null;
    this.tempo = 1; // the song's tempo factor, kept for a song started later
    // Settles once the synthesizer runs with the SoundFont loaded: true, or false on failure.
    this.ready = this.#load(soundFont, settings, limiter).then(
      () => true,
      (error) => {
        console.error('luminax: no music:', error);
        this.failure = String(error);
        return false;
      },
    );
  }

  async #load(soundFont, settings, limiter) {
    const worklet = this.context.audioWorklet;
    if (!worklet || typeof JSSynth === 'undefined') throw new Error('no AudioWorklet synthesizer');
    await worklet.addModule('libfluidsynth.js');
    await worklet.addModule('js-synthesizer.worklet.js');
    await worklet.addModule('synth_levels.worklet.js');
    await worklet.addModule('limiter.worklet.js');
    const table = await settings;
    const synth = new JSSynth.AudioWorkletNodeSynthesizer();
    synth.init(this.context.sampleRate, synthesizerSettings(table));
    const node = synth.createAudioNode(this.context);
    const limit = new AudioWorkletNode(this.context, 'luminax-limiter', {
      outputChannelCount: [2],
      processorOptions: { wasm: await limiter },
    });
    node.connect(limit);
    limit.connect(this.context.destination);
    this.analyser = this.context.createAnalyser();
    this.analyser.fftSize = 2048;
    limit.connect(this.analyser);
    await synth.loadSFont(await soundFont);
    await synth.callFunction('luminaxChannelLevels', table.channel_decibels);
    this.synth = synth;
  }

  // Plays a Standard MIDI File once the synthesizer is ready; false when it cannot.
  async play(song) {
    if (!(await this.ready)) return false;
    await this.synth.addSMFDataToPlayer(song);
    await this.synth.playPlayer();
    this.setTempo(this.tempo);
    return true;
  }

  // The song `factor` times as fast, its pitch kept: FluidSynth's player scales the file's own
  // tempo changes by it, as the window's does.
  setTempo(factor) {
    this.tempo = factor;
    if (this.synth) this.synth.setPlayerTempo(JSSynth.Constants.PlayerSetTempoType.Internal, factor);
  }

  // The player's tempo as it plays, in beats a minute (the file's, scaled), and where it is in
  // the song, in ticks; null before it plays.
  bpm() {
    return this.synth ? this.synth.retrievePlayerBpm() : Promise.resolve(null);
  }

  tick() {
    return this.synth ? this.synth.retrievePlayerCurrentTick() : Promise.resolve(null);
  }

  stop() {
    if (this.synth) this.synth.stopPlayer();
  }

  // The largest absolute sample the meter saw in its last window (0 to 1).
  peak() {
    if (!this.analyser) return 0;
    const samples = new Float32Array(this.analyser.fftSize);
    this.analyser.getFloatTimeDomainData(samples);
    let peak = 0;
    for (const s of samples) peak = Math.max(peak, Math.abs(s));
    return peak;
  }
}
