// The page's player without the browser: times and retraces, the start time in the address,
// the scene at a position (PgUp and PgDn ask the player), where the timeline
// and a message lie on the page, and the table of the player's keys.

// The emulated VGA's retrace: 359,200 dots of a 25.175 MHz clock.
const dotsPerFrame = 359_200;
const dotClockHz = 25_175_000;

export const shortSeekRetraces = 350; // 5 s
export const longSeekRetraces = 4205; // 60 s
export const messageMs = 2000;
export const timelineAfterSeekMs = 1000;

// "m:ss.t" of a retrace (tenths cut, not rounded), as the window writes it.
export function timeOfRetrace(retrace) {
  const tenths = Math.floor((retrace * dotsPerFrame * 10) / dotClockHz);
  const seconds = Math.floor(tenths / 10) % 60;
  return `${Math.floor(tenths / 600)}:${String(seconds).padStart(2, '0')}.${tenths % 10}`;
}

// The retrace `seconds` after the start, rounded to the nearest.
export function retraceAtSeconds(seconds) {
  return seconds > 0 ? Math.round((seconds * dotClockHz) / dotsPerFrame) : 0;
}

// The start time in the address: "#t=65", "#t=1:05", "#t=1:05.5"; null when there is none or
// it is not a time.
export function startSeconds(hash) {
  const match = /^#?(?:.*&)?t=(?:(\d+):)?(\d+(?:\.\d+)?)(?:&.*)?$/.exec(hash || '');
  if (!match) return null;
  const minutes = match[1] ? Number(match[1]) : 0;
  const seconds = Number(match[2]);
  if (match[1] && seconds >= 60) return null;
  return minutes * 60 + seconds;
}

// The index of the scene that runs at `position` (starts: each scene's first retrace, 0 for
// one not shown; the prompt starts the run).
export function sceneAt(starts, position) {
  let at = 0;
  starts.forEach((start, i) => {
    if ((start > 0 || i === 0) && start <= position) at = i;
  });
  return at;
}

// The bars on a page of `width` x `height` device pixels: the timeline at the bottom, the
// message at the top, each as high as the window's, the text in dots of `scale` pixels, and
// the timeline's track after the text.
export function barLayout(width, height, textLength) {
  const barH = Math.min(40, Math.max(12, Math.floor(height / 30)));
  const scale = Math.max(1, Math.floor((barH - 4) / 8));
  const margin = Math.floor(barH / 2);
  const trackX = margin + textLength * 8 * scale + margin;
  const trackH = Math.max(2, Math.floor(barH / 6));
  return {
    barH,
    scale,
    message: { x: 0, y: 0, w: width, h: barH },
    timeline: { x: 0, y: height - barH, w: width, h: barH },
    track: {
      x: trackX,
      y: height - barH + Math.floor((barH - trackH) / 2),
      w: Math.max(1, width - margin - trackX),
      h: trackH,
    },
  };
}

// The retrace under column `x` of the track, clamped to the run.
export function retraceAtTrackX(track, x, total) {
  const into = Math.min(track.w, Math.max(0, x - track.x));
  return Math.floor((total * into) / Math.max(1, track.w));
}

// What each of the player's keys does (by KeyboardEvent.code); other keys go to the intro.
export const playerKeys = {
  Space: 'pause', KeyP: 'pause', Period: 'step', Comma: 'back',
  ArrowLeft: 'seek-back-short', ArrowRight: 'seek-ahead-short',
  ArrowDown: 'seek-back-long', ArrowUp: 'seek-ahead-long', Home: 'restart',
  PageUp: 'previous-scene', PageDown: 'next-scene',
  Digit9: 'quieter', Digit0: 'louder', KeyM: 'mute', KeyF: 'fullscreen',
};
