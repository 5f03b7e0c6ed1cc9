// The page's tracks panel: the heard step's four tracks with their numbers and
// transpositions in the headers, the heard row highlighted in the middle of
// seventeen lines, and a level meter per voice. A click on a header mutes or
// unmutes the voice. The rows come from the engine in tracker notation
// (Song.stepRows) and are set again only when the heard row changes.
export const SHOWN_ROWS = 17;
const MIDDLE = (SHOWN_ROWS - 1) >> 1;

const signed = (n) => (n < 0 ? `-${-n}` : `+${n}`);

export class TracksPanel {
  // root: an element to fill; onToggle(voice) is called on a header's click.
  constructor(root, onToggle) {
    this.root = root;
    this.song = null;
    this.stepRows = null;
    this.shown = { step: -1, row: -1, voices: -1 };
    this.peaks = [0, 0, 0, 0];
    root.replaceChildren();
    const table = document.createElement('table');
    table.className = 'tracks';
    const head = table.createTHead();
    const titles = head.insertRow();
    titles.insertCell().textContent = '';
    this.headers = [];
    for (let v = 0; v < 4; ++v) {
      const cell = document.createElement('th');
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'voice';
      button.dataset.voice = String(v);
      button.title = `Voice ${v + 1}: click to mute or unmute`;
      button.addEventListener('click', () => onToggle(v));
      cell.append(button);
      titles.append(cell);
      this.headers.push(button);
    }
    const meters = head.insertRow();
    meters.className = 'meters';
    meters.insertCell();
    this.meters = [];
    for (let v = 0; v < 4; ++v) {
      const bar = document.createElement('div');
      bar.className = 'meter';
      const lit = document.createElement('div');
      bar.append(lit);
      meters.insertCell().append(bar);
      this.meters.push(lit);
    }
    const body = table.createTBody();
    this.lines = [];
    for (let line = 0; line < SHOWN_ROWS; ++line) {
      const tr = body.insertRow();
      if (line === MIDDLE) tr.className = 'heard';
      const cells = [];
      for (let c = 0; c < 5; ++c) cells.push(tr.insertCell());
      this.lines.push(cells);
    }
    root.append(table);
  }

  setSong(song) {
    this.song = song;
    this.stepRows = null;
    this.shown = { step: -1, row: -1, voices: -1 };
  }

  // Shows what is heard: { step, row, peaks, voices }. Text changes only when
  // the step, the row or the voices heard do.
  show(heard) {
    if (!this.song || !heard) return;
    const { step, row, voices } = heard;
    if (step !== this.shown.step || !this.stepRows) this.stepRows = this.song.stepRows(step);
    if (step !== this.shown.step || voices !== this.shown.voices) {
      for (let v = 0; v < 4; ++v) {
        const t = this.stepRows.tracks[v];
        const muted = !((voices >> v) & 1);
        const title = document.createElement('span');
        title.textContent = `${v + 1} Track ${t.track}`;
        const detail = document.createElement('span');
        detail.textContent = `${signed(t.soundTranspose)} / ${signed(t.noteTranspose)}${muted ? ' muted' : ''}`;
        this.headers[v].replaceChildren(title, detail);
        this.headers[v].classList.toggle('muted', muted);
      }
    }
    if (step !== this.shown.step || row !== this.shown.row || voices !== this.shown.voices) {
      for (let line = 0; line < SHOWN_ROWS; ++line) {
        const r = row - MIDDLE + line;
        const cells = this.lines[line];
        const inside = r >= 0 && r < 16;
        cells[0].textContent = inside ? r.toString(16).toUpperCase().padStart(2, '0') : '';
        for (let v = 0; v < 4; ++v) {
          cells[v + 1].textContent = inside ? this.stepRows.rows[r][v] : '';
          cells[v + 1].classList.toggle('muted', !((voices >> v) & 1));
        }
      }
    }
    this.shown = { step, row, voices };
  }

  showMeters(peaks) {
    for (let v = 0; v < 4; ++v) {
      const level = Math.round(Math.min(peaks ? peaks[v] : 0, 128) / 1.28);
      if (level !== this.peaks[v]) {
        this.meters[v].style.width = `${level}%`;
        this.peaks[v] = level;
      }
    }
  }

  // What the panel shows, for tests: the heard line's cells and the headers.
  text() {
    return {
      step: this.shown.step,
      row: this.shown.row,
      voices: this.shown.voices,
      heard: this.lines[MIDDLE].map((c) => c.textContent),
      headers: this.headers.map((h) => h.textContent),
      meters: this.peaks.slice(),
    };
  }
}

// The latest of the worklet's reports that the audio clock has reached:
// reports carry the context frame their position plays on; frame is the one
// heard now. Reports older than the one heard are dropped from the queue.
export function heardReport(queue, frame) {
  let heard = null;
  while (queue.length > 0 && queue[0].at <= frame) heard = queue.shift();
  return heard;
}
