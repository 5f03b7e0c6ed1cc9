// Time on the page's seek bar. The page plays the song for ever, as the
// desktop program does; after the first pass the song repeats the loop it fell
// into, so a later tick is shown where the first pass played the same music.

// passTicks: one pass; loopTicks: a later pass (at most passTicks).
export function tickInPass(tick, passTicks, loopTicks) {
  if (tick < passTicks || passTicks === 0) return Math.min(tick, passTicks);
  if (loopTicks <= 0 || loopTicks > passTicks) return passTicks;
  return passTicks - loopTicks + ((tick - passTicks) % loopTicks);
}

// Whole seconds of 50 ticks as m:ss, or h:mm:ss from an hour on.
export function clockText(ticks) {
  const seconds = Math.floor(ticks / 50);
  const s = String(seconds % 60).padStart(2, '0');
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}:${s}`;
  return `${Math.floor(minutes / 60)}:${String(minutes % 60).padStart(2, '0')}:${s}`;
}
