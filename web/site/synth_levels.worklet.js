// Called in the synthesizer's audio worklet (callFunction): sets each channel's level, in
// decibels, as the native synthesizer does, through the channel's attenuation in centibels.
const attenuation = 48; // the SoundFont generator "initial attenuation"
globalThis.luminaxChannelLevels = (synth, levels) => {
  for (const [channel, decibels] of levels) synth.setGenerator(channel, attenuation, -10 * decibels);
};
