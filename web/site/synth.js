// The song's synthesizer: FluidSynth compiled to WebAssembly (js-synthesizer) in an
// AudioWorklet, with a General MIDI SoundFont, and a level meter behind it.

export const soundFontUrl = 'soundfont.sf2';

// Starts downloading the SoundFont at once, before the click, so that the prompt is short.
export function fetchSoundFont(url = soundFontUrl) {
  return fetch(url).then((response) => {
    if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
    return response.arrayBuffer();
  });
}

export class SongPlayer {
  constructor(context, soundFont) {
    this.context = context;
    this.synth = null;
    this.analyser = null;
    // Settles once the synthesizer runs with the SoundFont loaded: true, or false on failure.
    this.ready = this.#load(soundFont).then(
      () => true,
      (error) => {
        console.error('luminax: no music:', error);
        this.failure = String(error);
        return false;
      },
    );
  }

  async #load(soundFont) {
    const worklet = this.context.audioWorklet;
    if (!worklet || typeof JSSynth === 'undefined') throw new Error('no AudioWorklet synthesizer');
    await worklet.addModule('libfluidsynth.js');
    await worklet.addModule('js-synthesizer.worklet.js');
    const synth = new JSSynth.AudioWorkletNodeSynthesizer();
    synth.init(this.context.sampleRate);
    const node = synth.createAudioNode(this.context);
    node.connect(this.context.destination);
    this.analyser = this.context.createAnalyser();
    this.analyser.fftSize = 2048;
    node.connect(this.analyser);
    await synth.loadSFont(await soundFont);
    this.synth = synth;
  }

  // Plays a Standard MIDI File once the synthesizer is ready; false when it cannot.
  async play(song) {
    if (!(await this.ready)) return false;
    await this.synth.addSMFDataToPlayer(song);
    await this.synth.playPlayer();
    return true;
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
