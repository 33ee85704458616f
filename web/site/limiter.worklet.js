// The song's limiter in the page's audio worklet: the window's own limiter, built as
// WebAssembly (limiter.wasm), between the synthesizer and the speakers.
class LimiterProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const instance = new WebAssembly.Instance(new WebAssembly.Module(options.processorOptions.wasm));
    this.exports = instance.exports;
    this.exports._initialize();
    this.block = new Float32Array(
      this.exports.memory.buffer,
      this.exports.luminax_limiter_block(),
      2 * this.exports.luminax_limiter_block_frames(),
    );
  }

  process(inputs, outputs) {
    const input = inputs[0];
    const [left, right] = outputs[0];
    const frames = left.length;
    const inLeft = input[0];
    const inRight = input[1] || input[0];
    for (let i = 0; i < frames; i++) {
      this.block[2 * i] = inLeft ? inLeft[i] : 0;
      this.block[2 * i + 1] = inRight ? inRight[i] : 0;
    }
    this.exports.luminax_limiter_process(frames);
    for (let i = 0; i < frames; i++) {
      left[i] = this.block[2 * i];
      right[i] = this.block[2 * i + 1];
    }
    return true;
  }
}

registerProcessor('luminax-limiter', LimiterProcessor);
