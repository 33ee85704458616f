// The page's player without the browser: the start time in the address and the table of the
// player's keys.

export const shortSeekRetraces = 350; // 5 s
export const longSeekRetraces = 4205; // 60 s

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

// What each of the player's keys does (by KeyboardEvent.code); other keys go to the intro.
export const playerKeys = {
  Space: 'pause', KeyP: 'pause', Period: 'step', Comma: 'back',
  ArrowLeft: 'seek-back-short', ArrowRight: 'seek-ahead-short',
  ArrowDown: 'seek-back-long', ArrowUp: 'seek-ahead-long', Home: 'restart',
  PageUp: 'previous-scene', PageDown: 'next-scene',
  Digit9: 'quieter', Digit0: 'louder', KeyM: 'mute', KeyF: 'fullscreen',
};
