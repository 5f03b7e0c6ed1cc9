// What the page takes for a module: the bytes of a file that was opened or
// dropped, or fetched from the page's own origin. A gzip file is unpacked with
// the browser's DecompressionStream, at most 64 MiB of it as the other
// programs allow; other packed forms are named, since only the desktop and
// command-line programs unpack them.

export const MAX_MODULE_BYTES = 64 * 1024 * 1024;
export const ILLEGAL_SIZE_TEXT = 'Illegal filesize'; // the loader's own words for it

export class InputError extends Error {}

const ascii = (text) => Array.from(text, (c) => c.charCodeAt(0));

// [offset, signature, name]: packers and archives whose files are no module.
const signatures = [
  [0, ascii('PP20'), 'PowerPacker'],
  [0, ascii('XPKF'), 'XPK'],
  [0, ascii('IMP!'), 'Imploder'],
  [0, ascii('CrM!'), 'CrunchMania'],
  [0, ascii('CrM2'), 'CrunchMania'],
  [0, ascii('LZX'), 'LZX'],
  [0, [0x50, 0x4b, 0x03, 0x04], 'zip'],
  [2, ascii('-lh'), 'LhA'],
  [2, ascii('-lz'), 'LhA'],
  [0, [0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c], '7-Zip'],
  [0, ascii('BZh'), 'bzip2'],
  [0, [0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00], 'xz'],
  [0, [0x28, 0xb5, 0x2f, 0xfd], 'zstd'],
  [0, ascii('Rar!'), 'RAR'],
  [257, ascii('ustar'), 'tar'],
];

function startsWith(bytes, offset, signature) {
  if (bytes.length < offset + signature.length) return false;
  return signature.every((b, i) => bytes[offset + i] === b);
}

export function isGzip(bytes) {
  return bytes.length >= 3 && bytes[0] === 0x1f && bytes[1] === 0x8b && bytes[2] === 8;
}

// The packer or archive format bytes start with, or null.
export function packedForm(bytes) {
  for (const [offset, signature, name] of signatures) if (startsWith(bytes, offset, signature)) return name;
  return null;
}

export function packedMessage(form) {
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
