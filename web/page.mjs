// The web player's page: opens modules (file, drop, ?module= on this origin),
// hands them to the audio worklet that plays them, and shows what it reports:
// name, step and row, the four waveforms, the time. The main thread keeps its
// own instance of the engine for checking a module and for Save as WAV.
//
// Sound: the exact mode plays 44100 Hz bytes in a context of that rate (the
// browser resamples to the device); an Amiga model plays floats at the rate
// of a context made without one, the device's own, so nothing resamples
// them. A change between the two makes the other context and plays on where
// the song was.
import { openLibrary, TamzelError, SAMPLE_RATE, SAMPLES_PER_TICK, TICKS_PER_SECOND } from './engine.mjs';
import { baseName, gunzip, InputError, isGzip, packedForm, packedMessage, sameOriginUrl } from './module-input.mjs';
import { clockText, tickInPass } from './song-clock.mjs';
import { heardReport, TracksPanel } from './tracks-panel.mjs';
import { drawPanes, HEIGHT, WIDTH } from './wave-picture.mjs';
import { wavFile } from './wav-file.mjs';

const el = (id) => document.getElementById(id);
const PANE_GAP = 4;
const SEEK_TICKS = 5 * TICKS_PER_SECOND;

const page = {
  wasmModule: null,
  library: null,
  song: null, // the main thread's copy of the open module
  fileName: '',
  passTicks: 0,
  loopTicks: 0,
  audio: null, // { context, node, analyser, seeker, amiga }
  bytes: null, // the open module's file, for a new context's worklet
  state: { open: false, playing: false, step: 0, row: 0, tick: 0, samples: 0 },
  waves: new Uint8Array(128).fill(128),
  dirty: true,
  seeking: false,
  questions: new Map(), // id -> resolve, for the answers the worklet owes
  nextQuestion: 1,
  opening: 0, // the number of the latest opening; older ones give way
  tracks: null, // the tracks panel
  reports: [], // the worklet's reports not heard yet, oldest first
  heard: null, // the report heard now
  voices: 0x0f, // the voices heard
  metersAt: 0, // when the meters were drawn last (ms)
  // The Amiga models' context rate: undefined, the device's own (tests set another).
  amigaRate: undefined,
};

// The meters about 25 times a second; the rows as soon as the heard row changes.
const METER_MS = 40;

function say(text, isError = false) {
  const m = el('message');
  m.textContent = text;
  m.classList.toggle('error', isError);
}

// ---- Audio ------------------------------------------------------------------

// The Amiga model chosen, { model, led }, or null for the exact mode.
function amigaSound() {
  const model = el('sound').value;
  return model === 'exact' ? null : { model, led: el('led').checked };
}

async function audio() {
  const amiga = amigaSound() !== null;
  if (page.audio && page.audio.amiga === amiga) return page.audio;
  if (page.audio) await closeAudio();
  const context = new AudioContext({ sampleRate: amiga ? page.amigaRate : SAMPLE_RATE });
  await context.audioWorklet.addModule('tamzel.js');
  await context.audioWorklet.addModule('player-worklet.mjs');
  const node = new AudioWorkletNode(context, 'tamzel-player', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    processorOptions: { wasmModule: page.wasmModule },
  });
  const analyser = new AnalyserNode(context, { fftSize: 2048 });
  node.connect(analyser);
  analyser.connect(context.destination);
  node.port.onmessage = (event) => fromWorklet(event.data);
  // The seeks' own thread, with a port of its own to the worklet.
  const seeker = new Worker('seek-worker.mjs', { type: 'module' });
  const line = new MessageChannel();
  seeker.postMessage({ type: 'start', wasmModule: page.wasmModule, port: line.port1 }, [line.port1]);
  node.port.postMessage({ type: 'worker', port: line.port2 }, [line.port2]);
  seeker.onmessage = (event) => fromWorklet(event.data);
  seeker.onerror = (event) => say(`The seeking engine failed: ${event.message}`, true);
  context.addEventListener('statechange', () => {
    page.dirty = true;
    if (context.state === 'running' && el('message').textContent === PRESS_PLAY) say('');
  });
  page.audio = { context, node, analyser, seeker, amiga };
  return page.audio;
}

async function closeAudio() {
  const { context, node, seeker } = page.audio;
  page.audio = null;
  node.port.postMessage({ type: 'close' });
  seeker.terminate();
  await context.close();
}

function post(message, transfer) {
  if (page.audio) page.audio.node.port.postMessage(message, transfer || []);
}

// The song to the worklet and to the seek worker, each its own copy, under
// the opening's number, which their messages about it carry; the worklet
// plays it from tick.
function postSong(bytes, opening, tick = 0) {
  const forWorker = bytes.slice();
  const sound = amigaSound() && { ...amigaSound(), rate: page.audio.context.sampleRate };
  page.audio.seeker.postMessage({ type: 'open', song: opening, bytes: forWorker.buffer, sound, channels: stereo() },
    [forWorker.buffer]);
  const copy = bytes.slice();
  post({ type: 'open', song: opening, bytes: copy.buffer, channels: stereo(), sound: amigaSound(), tick },
    [copy.buffer]);
}

// Another sound, heard at once where the song is: in the same kind of
// context the worklet changes its renderers; otherwise the song opens again
// in the other context, at the tick it was on.
async function changeSound() {
  el('led').disabled = amigaSound() === null;
  if (!page.song || !page.audio) return;
  const sound = amigaSound();
  if (page.audio.amiga === (sound !== null)) {
    if (sound) post({ type: 'sound', sound });
    return;
  }
  const { tick } = page.state;
  const wasPlaying = page.state.playing;
  const opening = page.opening;
  await audio();
  if (opening !== page.opening) return;
  postSong(page.bytes, opening, tick);
  if (wasPlaying) {
    post({ type: 'play' });
    if (!(await startSound())) say(PRESS_PLAY);
  }
}

function fromWorklet(message) {
  switch (message.type) {
    case 'state':
      Object.assign(page.state, message);
      if (message.waves) page.waves = message.waves;
      if (message.open && message.at !== undefined) {
        page.reports.push({ at: message.at, step: message.step, row: message.row, tick: message.tick,
          peaks: message.peaks, voices: message.voices });
        if (page.reports.length > 500) page.reports.shift();
      }
      page.dirty = true;
      break;
    case 'tap':
    case 'longest': {
      const resolve = page.questions.get(message.id);
      page.questions.delete(message.id);
      if (resolve) resolve(message);
      break;
    }
    case 'error':
      say(message.text, true);
      break;
  }
}

// Sound needs the AudioContext running. Browsers hold it until the user has
// acted on the page, and then leave resume() pending: wait a little only.
async function startSound() {
  const { context } = await audio();
  if (context.state !== 'running') {
    const resumed = context.resume().catch(() => {});
    await Promise.race([resumed, new Promise((resolve) => setTimeout(resolve, 300))]);
  }
  return context.state === 'running';
}

const PRESS_PLAY = 'Press Play to start the sound.';

// ---- Opening ----------------------------------------------------------------

function stereo() {
  return el('stereo').checked ? 2 : 1;
}

// Replaces the open module by the one in bytes: the old one stops first, so
// a file that fails leaves nothing playing, as in the desktop program.
async function openBytes(bytes, fileName) {
  const opening = ++page.opening;
  post({ type: 'close' });
  if (page.audio) page.audio.seeker.postMessage({ type: 'close' });
  if (page.song) page.song.free();
  page.song = null;
  setControls(false);
  try {
    if (isGzip(bytes)) bytes = await gunzip(bytes);
    if (opening !== page.opening) return;
    if (page.library.probe(bytes) === 0 && packedForm(bytes)) throw new InputError(packedMessage(packedForm(bytes)));
    page.song = page.library.load(bytes);
  } catch (e) {
    if (opening !== page.opening) return;
    if (e instanceof TamzelError || e instanceof InputError) say(`${fileName}: ${e.message}`, true);
    else say(`${fileName}: ${e}`, true);
    return;
  }
  const song = page.song;
  page.fileName = fileName;
  page.bytes = bytes.slice();
  page.tracks.setSong(song);
  page.reports = [];
  page.heard = null;
  page.voices = 0x0f;
  page.passTicks = song.durationTicks;
  page.loopTicks = song.ticksForPasses(2) - song.durationTicks;
  el('name').textContent = song.name;
  el('total').textContent = clockText(page.passTicks);
  el('seek').max = String(Math.max(page.passTicks - 1, 0));
  document.title = song.name ? `${song.name} · Tamzel` : 'Tamzel';
  setControls(true);
  say(`${fileName} · ${song.format} · ${song.steps} steps`);
  await audio();
  if (opening !== page.opening) return;
  postSong(bytes, opening);
  post({ type: 'play' });
  if (!(await startSound())) say(PRESS_PLAY);
}

async function openFile(file) {
  say(`Reading ${file.name} …`);
  return openBytes(new Uint8Array(await file.arrayBuffer()), file.name);
}

async function openUrl(text) {
  const url = sameOriginUrl(text, location.href);
  if (!url) {
    say(`${text}: the player opens modules from its own site only.`, true);
    return;
  }
  say(`Loading ${url.pathname} …`);
  let response;
  try {
    response = await fetch(url);
  } catch (e) {
    say(`${text}: ${e.message}`, true);
    return;
  }
  if (!response.ok) {
    say(`${text}: ${response.status} ${response.statusText}`, true);
    return;
  }
  return openBytes(new Uint8Array(await response.arrayBuffer()), decodeURIComponent(url.pathname.split('/').pop()));
}

function setControls(open) {
  for (const id of ['play', 'seek', 'save', 'forward', 'back']) el(id).disabled = !open;
}

// ---- Transport --------------------------------------------------------------

function sounding() {
  return page.state.playing && page.audio && page.audio.context.state === 'running';
}

// Play, or pause what plays. A song the worklet plays while the browser still
// holds the sound back (no click on the page yet) counts as not playing.
async function togglePlay() {
  if (!page.song) return;
  if (sounding()) {
    post({ type: 'pause' });
    return;
  }
  post({ type: 'play' });
  if (await startSound()) say('');
}

function step(delta) {
  if (page.song) post({ type: 'step', delta });
}

// Mutes or unmutes a voice (0..3), heard from the worklet's next tick.
function toggleVoice(voice) {
  if (!page.song) return;
  page.voices ^= 1 << voice;
  post({ type: 'voices', voices: page.voices });
}

function seekTo(tick) {
  if (!page.song) return;
  post({ type: 'seekTick', tick: Math.max(0, Math.min(tick, page.passTicks - 1)) });
}

function seekBy(ticks) {
  if (!page.song) return;
  const here = tickInPass(page.state.tick, page.passTicks, page.loopTicks);
  seekTo(here + ticks);
}

// The song's first pass rendered here, as `tamzel-cli render` renders it,
// into a WAV file that the browser saves.
async function saveWav() {
  const song = page.song;
  if (!song) return;
  const channels = stereo();
  say('Rendering …');
  const renderer = song.renderer(channels, 1);
  const samples = new Uint8Array(song.durationTicks * SAMPLES_PER_TICK * channels);
  let at = 0;
  try {
    for (let round = 0; ; ++round) {
      const piece = renderer.render(samples.length - at);
      if (piece.length === 0) break;
      samples.set(piece, at);
      at += piece.length;
      if (round % 200 === 199) await new Promise((resolve) => setTimeout(resolve, 0));
    }
  } finally {
    renderer.free();
  }
  const file = wavFile(samples.subarray(0, at), channels, song.nameBytes);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([file], { type: 'audio/wav' }));
  link.download = `${baseName(page.fileName)}.wav`;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  say(`Saved ${link.download} (${clockText(song.durationTicks)}, ${channels === 2 ? 'stereo' : 'mono'}).`);
}

// ---- Drawing ----------------------------------------------------------------

// The context frame heard now: the audio clock at the output, where the
// browser tells it, else the frame rendering now less the latencies it gives.
function heardFrame() {
  const context = page.audio && page.audio.context;
  if (!context) return 0;
  const stamp = context.getOutputTimestamp ? context.getOutputTimestamp() : null;
  if (stamp && stamp.contextTime > 0) return stamp.contextTime * context.sampleRate;
  return (context.currentTime - (context.outputLatency || 0) - (context.baseLatency || 0)) * context.sampleRate;
}

function drawTracks() {
  if (!page.song) return;
  const heard = heardReport(page.reports, heardFrame());
  if (heard) page.heard = heard;
  if (!page.heard) return;
  page.tracks.show(page.heard);
  const now = performance.now();
  if (now - page.metersAt >= METER_MS) {
    page.metersAt = now;
    page.tracks.showMeters(sounding() ? page.heard.peaks : null);
  }
}

function draw() {
  requestAnimationFrame(draw);
  drawTracks();
  if (!page.dirty) return;
  page.dirty = false;
  const s = page.state;
  const open = s.open && page.song;
  // After a failed opening the fields keep their last texts, as the desktop
  // panel's do.
  if (open) {
    el('step').textContent = String(s.step);
    el('row').textContent = String(s.row);
  }
  el('play').textContent = sounding() ? 'Pause' : 'Play';
  if (open && !page.seeking) {
    const inPass = tickInPass(s.tick, page.passTicks, page.loopTicks);
    el('seek').value = String(inPass);
    el('elapsed').textContent = clockText(inPass);
  }
  const canvas = el('waves');
  const context = canvas.getContext('2d');
  const image = context.createImageData(WIDTH, 4 * HEIGHT + 3 * PANE_GAP);
  drawPanes(image, page.waves, PANE_GAP);
  context.putImageData(image, 0, 0);
}

// ---- Wiring -----------------------------------------------------------------

function wire() {
  el('file').addEventListener('change', (e) => {
    const file = e.target.files[0];
    if (file) openFile(file);
    e.target.value = '';
  });
  el('demo').addEventListener('click', () => openUrl('demo.vlm'));
  el('play').addEventListener('click', togglePlay);
  el('forward').addEventListener('click', () => step(1));
  el('back').addEventListener('click', () => step(-1));
  el('stereo').addEventListener('change', () => post({ type: 'channels', channels: stereo() }));
  el('sound').addEventListener('change', () => changeSound().catch((e) => say(String(e), true)));
  el('led').addEventListener('change', () => changeSound().catch((e) => say(String(e), true)));
  el('save').addEventListener('click', () => saveWav().catch((e) => say(String(e), true)));
  const seek = el('seek');
  seek.addEventListener('input', () => {
    page.seeking = true;
    el('elapsed').textContent = clockText(Number(seek.value));
  });
  seek.addEventListener('change', () => {
    page.seeking = false;
    seekTo(Number(seek.value));
  });

  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const actions = {
      ' ': togglePlay,
      '+': () => step(1),
      '=': () => step(1),
      '-': () => step(-1),
      ArrowRight: () => seekBy(SEEK_TICKS),
      ArrowLeft: () => seekBy(-SEEK_TICKS),
      1: () => toggleVoice(0),
      2: () => toggleVoice(1),
      3: () => toggleVoice(2),
      4: () => toggleVoice(3),
    };
    const action = actions[e.key];
    if (!action) return;
    e.preventDefault(); // also keeps a focused button or the bar from acting twice
    action();
  });

  // Dropping a file anywhere opens it.
  const body = document.body;
  body.addEventListener('dragover', (e) => {
    e.preventDefault();
    body.classList.add('dropping');
  });
  body.addEventListener('dragleave', () => body.classList.remove('dropping'));
  body.addEventListener('drop', (e) => {
    e.preventDefault();
    body.classList.remove('dropping');
    const file = e.dataTransfer && e.dataTransfer.files[0];
    if (file) openFile(file);
  });
}

// A question to the worklet, answered by a message with the same id.
function ask(message) {
  const id = page.nextQuestion++;
  return new Promise((resolve) => {
    page.questions.set(id, resolve);
    post({ ...message, id });
  });
}

// For the browser test and for the curious: what came out of the worklet.
window.tamzelPage = {
  // The largest sample of the last 2048 frames that left the worklet (0..1).
  outputLevel() {
    if (!page.audio) return 0;
    const data = new Float32Array(page.audio.analyser.fftSize);
    page.audio.analyser.getFloatTimeDomainData(data);
    return data.reduce((m, x) => Math.max(m, Math.abs(x)), 0);
  },
  // The raw bytes of the next ticks the worklet plays, with the frame they start on.
  tap(ticks) {
    return ask({ type: 'tap', ticks });
  },
  // The longest the audio thread spent in one call of the worklet since the
  // last time asked, in milliseconds.
  longest() {
    return ask({ type: 'longest' }).then((answer) => answer.ms);
  },
  state: () => ({ ...page.state, waves: undefined, peaks: undefined, passTicks: page.passTicks,
    name: page.song && page.song.name }),
  // The rate of the contexts made for an Amiga model from now on, in place of
  // the device's own: a check at a rate the machine's device does not run at.
  useAmigaRate(rate) {
    page.amigaRate = rate;
  },
  // What the tracks panel shows, and the worklet's report it shows it from.
  tracks: () => ({ ...page.tracks.text(), tick: page.heard ? page.heard.tick : -1 }),
};

async function boot() {
  try {
    const response = await fetch('tamzel.wasm');
    page.wasmModule = await WebAssembly.compile(await response.arrayBuffer());
    page.library = await openLibrary(window.createTamzel, { wasmModule: page.wasmModule });
  } catch (e) {
    say(`The player could not start: ${e}`, true);
    return;
  }
  page.tracks = new TracksPanel(el('tracks'), toggleVoice);
  wire();
  requestAnimationFrame(draw);
  const wanted = new URLSearchParams(location.search).get('module');
  if (wanted) openUrl(wanted);
  else say('Open a module, drop one here, or play the demo.');
  document.documentElement.dataset.ready = 'true';
}

boot();
