// The start time in the address, read without the browser. Everything else of the player
// (its keys, seeks, times, timeline and messages) is the native player's own code, compiled
// to WebAssembly (src/platform/web/web_main.cpp).

// The start time in the address: "#t=65", "#t=1:05", "#t=1:05.5", as seconds and as the
// words written there; null when there is none or it is not a time.
export function startTime(hash) {
  const match = /^#?(?:.*&)?t=((?:(\d+):)?(\d+(?:\.\d+)?))(?:&.*)?$/.exec(hash || '');
  if (!match) return null;
  const minutes = match[2] ? Number(match[2]) : 0;
  const seconds = Number(match[3]);
  if (match[2] && seconds >= 60) return null;
  return { seconds: minutes * 60 + seconds, words: match[1] };
}

export function startSeconds(hash) {
  return startTime(hash)?.seconds ?? null;
}
