// What the page takes for a module: the bytes of a file that was opened or
// dropped, or fetched from the page's own origin. A gzip file is unpacked with
// the browser's DecompressionStream, at most 64 MiB of it as the other
// programs allow; other packed forms are named, since only the desktop and
// command-line programs unpack them.

export const MAX_MODULE_BYTES = 64 * 1024 * 1024;
export const ILLEGAL_SIZE_TEXT = 'Illegal filesize'; // the loader's own words for it

export class InputError extends Error {}

// [offset, [[low, high] for each byte], name, form, afterTag]: written by the
// build from the list the native programs' probe is generated from too.
import { signatures } from './packed-signatures.mjs';

function startsWith(bytes, offset, ranges) {
  if (bytes.length < offset + ranges.length) return false;
  return ranges.every(([low, high], i) => bytes[offset + i] >= low && bytes[offset + i] <= high);
}

export function isGzip(bytes) {
  return signatures.some(([offset, ranges, name]) => name === 'gzip' && startsWith(bytes, offset, ranges));
}

// The packer or archive format bytes start with, or null.
export function packedForm(bytes) {
  for (const [offset, ranges, name] of signatures) if (startsWith(bytes, offset, ranges)) return name;
  return null;
}

export function packedMessage(form) {
  if (signatures.some(([, , name, kind]) => name === form && kind === 'unread'))
    return `This file is packed with ${form}, which Tamzel does not read.`;
  return `This file is packed with ${form}. The desktop program and tamzel-cli read it; ` +
    'the web player unpacks gzip only.';
}

// The unpacked bytes of a gzip file, read as a stream so that a file that
// unpacks to more than limit bytes stops there.
export async function gunzip(bytes, limit = MAX_MODULE_BYTES) {
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
  const reader = stream.getReader();
  const parts = [];
  let size = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > limit) throw new InputError(ILLEGAL_SIZE_TEXT);
      parts.push(value);
    }
  } catch (e) {
    reader.cancel().catch(() => {});
    if (e instanceof InputError) throw e;
    throw new InputError('The gzip data is damaged: ' + (e && e.message ? e.message : e));
  }
  const out = new Uint8Array(size);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

// The URL a ?module= parameter names, when it lies on the page's own origin;
// null for anything else, so the page never reaches beyond its own files.
export function sameOriginUrl(text, pageUrl) {
  let url;
  try {
    url = new URL(text, pageUrl);
  } catch {
    return null;
  }
  return url.origin === new URL(pageUrl).origin ? url : null;
}

// The file name without its folders, its .gz and its last extension: the
// name a saved WAV takes, as tamzel-cli names one beside its input.
export function baseName(name) {
  const file = name.split(/[/\\]/).pop().replace(/\.gz$/i, '');
  const dot = file.lastIndexOf('.');
  return (dot > 0 ? file.slice(0, dot) : file) || 'module';
}
