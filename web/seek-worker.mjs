// The page's seeks, off the audio thread. Making a renderer that seeks takes
// tens of milliseconds (it builds the snapshots seeks land from: 80 ms for a
// busy five-minute song), and a seek past them more, far more than the audio
// thread has between two calls: here it takes what it takes while the
// worklet plays on. This worker keeps its own instance of the engine with its
// own copy of the song; the worklet asks it through a port of their own and
// gets back the state the target tick starts from, which it restores at once
// (instances share no memory, so a renderer cannot move between them, but its
// state as bytes can).
//
// From the page: { type: 'start', wasmModule, port } once, then 'open' (song,
// bytes) and 'close'. From the worklet, on port: 'seekTick' (song, tick) and
// 'step' (song, step, delta); answered on port with { type: 'state', song,
// bytes }. Requests for another song than the open one are dropped.
import './tamzel.js';
import { openLibrary, stepBy, TamzelError } from './engine.mjs';

let library = null;
let worklet = null;
let open = null; // { id, song, renderer }
const waiting = [];

function close() {
  if (open) {
    open.renderer.free();
    open.song.free();
  }
  open = null;
}

function fromPage(message) {
  switch (message.type) {
    case 'open': {
      close();
      const song = library.load(new Uint8Array(message.bytes));
      // One channel: this renderer only seeks, and its states suit either count.
      open = { id: message.song, song, renderer: song.renderer(1, 0) };
      break;
    }
    case 'close':
      close();
      break;
  }
}

function fromWorklet(message) {
  if (!open || message.song !== open.id) return;
  const { song, renderer } = open;
  let bytes;
  if (message.type === 'seekTick') {
    bytes = renderer.seekState(message.tick);
  } else if (message.type === 'step') {
    if (!stepBy(renderer, song.steps, message.step, message.delta)) return;
    bytes = renderer.seekState(renderer.readPosition().tick);
  } else {
    return;
  }
  worklet.postMessage({ type: 'state', song: open.id, bytes }, [bytes.buffer]);
}

function guarded(handle, message) {
  try {
    handle(message);
  } catch (e) {
    postMessage({ type: 'error', text: e instanceof TamzelError ? e.message : String(e) });
  }
}

onmessage = (event) => {
  const message = event.data;
  if (message.type === 'start') {
    worklet = message.port;
    worklet.onmessage = (e) => (library ? guarded(fromWorklet, e.data) : waiting.push([fromWorklet, e.data]));
    openLibrary(globalThis.createTamzel, { wasmModule: message.wasmModule }).then(
      (opened) => {
        library = opened;
        for (const [handle, m] of waiting.splice(0)) guarded(handle, m);
      },
      (e) => postMessage({ type: 'error', text: `The seeking engine could not start: ${e}` }));
    return;
  }
  if (library) guarded(fromPage, message);
  else waiting.push([fromPage, message]);
};
