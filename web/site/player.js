// The start time in the address, read without the browser. Everything else of the player
// (its keys, seeks, times, timeline and messages) is the native player's own code, compiled
// to WebAssembly (src/platform/web/web_main.cpp).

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
