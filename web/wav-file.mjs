// A plain WAV file of the page's own samples: PCM, unsigned 8-bit, 44100 Hz,
// mono or stereo, with the module's name as its title (INFO INAM).

function ascii(view, at, text) {
  for (let i = 0; i < text.length; ++i) view.setUint8(at + i, text.charCodeAt(i));
}

// The file for samples (bytes as rendered), channels 1 or 2, and the title
// as its stored bytes (no title chunk when it is empty).
export function wavFile(samples, channels, titleBytes, sampleRate = 44100) {
  const titleSize = titleBytes.length ? titleBytes.length + 1 : 0; // NUL-terminated
  const titlePadded = titleSize + (titleSize & 1);
  const listSize = titleSize ? 4 + 8 + titlePadded : 0;
  const listChunk = listSize ? 8 + listSize : 0;
  const dataPadded = samples.length + (samples.length & 1);
  const total = 12 + 24 + listChunk + 8 + dataPadded;
  const bytes = new Uint8Array(total);
  const view = new DataView(bytes.buffer);
  ascii(view, 0, 'RIFF');
  view.setUint32(4, total - 8, true);
  ascii(view, 8, 'WAVE');
  ascii(view, 12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true); // PCM
  view.setUint16(22, channels, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * channels, true);
  view.setUint16(32, channels, true); // bytes per frame
  view.setUint16(34, 8, true);
  let at = 36;
  if (listSize) {
    ascii(view, at, 'LIST');
    view.setUint32(at + 4, listSize, true);
    ascii(view, at + 8, 'INFO');
    ascii(view, at + 12, 'INAM');
    view.setUint32(at + 16, titleSize, true);
    bytes.set(titleBytes, at + 20);
    at += listChunk;
  }
  ascii(view, at, 'data');
  view.setUint32(at + 4, samples.length, true);
  bytes.set(samples, at + 8);
  return bytes;
}
