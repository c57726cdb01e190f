// The page of the web edition: the start panel, the canvas, and the part of
// the page the run calls from WebAssembly (rsvpPage of the run's module,
// used by src/pc/backends/browser_page.cpp): the canvas drawn now or at a
// frame, the frame clock of requestAnimationFrame, the keys and focus
// changes, the yields of the run's waits, and the run's outputs. Each result
// line is kept in IndexedDB as it is written; at the end the result file, its
// session record and the timing log are offered for download under their
// usual names. Opened from a participant link of `rsvp serve`
// (?study=TOKEN), the page takes the participant's path: one tab per link, a
// check of the device, the consent, the session's list run with every result
// line and record write sent to the server (collect.js), and the closing text
// only for a complete session.
'use strict';

const screenWidth = 640;
const screenHeight = 480;
const sessionDir = '/session';

// The smallest step of performance.now() seen over about 20 ms, in µs: 5 µs
// in a cross-origin isolated page, 100 µs otherwise.
function timerResolutionUs() {
  let smallest = Infinity;
  const end = performance.now() + 20;
  let last = performance.now();
  while (last < end) {
    const now = performance.now();
    if (now > last) {
      smallest = Math.min(smallest, now - last);
      last = now;
    }
  }
  return Math.round(smallest * 1e3 * 1000) / 1000;
}

class PageFrames {
  constructor(context) {
    this.context = context;
    this.msc = 0;
    this.lastTs = null;
    this.deltas = [];
    this.pending = [];
    this.completions = [];
    this.staged = [];
    this.onFrame = () => {};
    this.marker = null;  // the photodiode marker's square beside the canvas
    this.stopped = false;
    const tick = (ts) => {
      if (this.stopped) return;
      this.frame(ts);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }

  // The frame period by the median of the last callbacks' spacing: a callback
  // that comes n periods after the one before counts n frames.
  period() {
    if (this.deltas.length < 3) return 1000 / 60;
    const sorted = [...this.deltas].sort((a, b) => a - b);
    return sorted[sorted.length >> 1];
  }

  frame(ts) {
    if (this.lastTs !== null) {
      const dt = ts - this.lastTs;
      this.msc += Math.max(1, Math.round(dt / this.period()));
      this.deltas.push(dt);
      if (this.deltas.length > 31) this.deltas.shift();
    }
    this.lastTs = ts;
    const ustNs = Math.round(ts * 1e6);
    while (this.pending.length > 0 && this.pending[0].target <= this.msc) {
      const p = this.pending.shift();
      if (p.images) {
        for (const {image, x, y, lit} of p.images) {
          if (image) {
            this.context.putImageData(image, x, y);
          } else {
            this.light(lit);
          }
        }
      }
      this.completions.push({msc: this.msc, ustNs, mode: p.images ? 1 : 3});
    }
    this.onFrame();
  }

  stop() {
    this.stopped = true;
  }

  // The photodiode marker's square beside the canvas (none: no such square),
  // white or black.
  light(lit) {
    if (this.marker) this.marker.style.background = lit ? '#fff' : '#000';
  }

  queue(target, images) {
    const at = Math.max(target, this.msc + 1);
    let i = this.pending.length;
    while (i > 0 && this.pending[i - 1].target > at) --i;
    this.pending.splice(i, 0, {target: at, images});
  }
}

class RunPage {
  constructor(canvas) {
    this.context = canvas.getContext('2d', {alpha: false});
    this.frames = new PageFrames(this.context);
    this.frames.onFrame = () => this.wake();
    this.keys = [];
    this.focusChanges = [];
    this.layoutChanges = [];
    this.waiters = [];
    this.leftAlt = false;
    this.focused = true;
    this.keyWaits = 0;  // the keys awaited so far
    this.scale = 1;
    // At a key wait, why the run must wait for the participant first ('':
    // it need not); while paused no key reaches the run.
    this.hold = () => '';
    this.paused = false;
    this.onPausedKey = () => {};
    this.timerResolution = timerResolutionUs();
    const channel = new MessageChannel();
    this.yields = [];
    channel.port1.onmessage = () => this.yields.shift()();
    this.channel = channel;
  }

  wake() {
    const waiters = this.waiters;
    this.waiters = [];
    for (const w of waiters) w();
  }

  draw(bytes, x, y, w, h, staged) {
    const image = new ImageData(new Uint8ClampedArray(bytes.buffer), w, h);
    if (staged) {
      this.frames.staged.push({image, x, y});
    } else {
      this.context.putImageData(image, x, y);
    }
  }

  // The photodiode marker's square in the page's corner (0 top left, 1 top
  // right, 2 bottom left, 3 bottom right), `size` screen pixels at the
  // canvas's scale on a side: an element of its own beside the canvas,
  // changed in the same animation frame as the canvas. Its place in device
  // pixels, or null where it would overlap the canvas (then the run draws it
  // on the canvas).
  placeMarker(corner, size) {
    const dpr = window.devicePixelRatio || 1;
    const side = size * this.scale;
    const right = corner === 1 || corner === 3;
    const bottom = corner >= 2;
    const x = right ? Math.round(innerWidth * dpr) - side : 0;
    const y = bottom ? Math.round(innerHeight * dpr) - side : 0;
    const c = this.context.canvas.getBoundingClientRect();
    const overlaps = x < (c.left + c.width) * dpr && c.left * dpr < x + side &&
        y < (c.top + c.height) * dpr && c.top * dpr < y + side;
    if (overlaps || x < 0 || y < 0) return null;
    const square = document.createElement('div');
    square.id = 'marker';
    Object.assign(square.style, {
      position: 'fixed',
      [right ? 'right' : 'left']: '0',
      [bottom ? 'bottom' : 'top']: '0',
      width: `${side / dpr}px`,
      height: `${side / dpr}px`,
      background: '#000',
    });
    document.getElementById('stage').appendChild(square);
    this.frames.marker = square;
    return {x, y, side};
  }
  mark(lit, staged) {
    if (staged) {
      this.frames.staged.push({lit});
    } else {
      this.frames.light(lit);
    }
  }

  presentAt(target) {
    this.frames.queue(target, this.frames.staged.splice(0));
  }
  notifyAt(target) {
    this.frames.queue(target, null);
  }
  pollCompletion() {
    return this.frames.completions.shift() || null;
  }
  current() {
    return {msc: this.frames.msc, ustNs: Math.round((this.frames.lastTs ?? 0) * 1e6)};
  }

  keyDown(e) {
    if (this.paused) {
      this.onPausedKey();
      return;
    }
    if (e.code === 'AltLeft') this.leftAlt = true;
    this.keys.push({
      code: e.code,
      key: e.key,
      shift: e.shiftKey,
      ctrl: e.ctrlKey && !e.getModifierState('AltGraph'),
      leftAlt: this.leftAlt && e.altKey,
      rightAlt: e.getModifierState('AltGraph'),
      numLock: e.getModifierState('NumLock'),
      repeat: e.repeat,
    });
    this.wake();
  }
  keyUp(e) {
    if (e.code === 'AltLeft') this.leftAlt = false;
  }
  keyAwaited() {
    this.keyWaits += 1;
    const why = this.hold();
    if (why !== '') this.pause(why);
  }
  pause(why) {
    this.paused = true;
    document.getElementById('paused-text').textContent = why;
    document.body.classList.add('paused');
  }
  resume() {
    this.paused = false;
    document.body.classList.remove('paused');
    this.wake();
  }
  takeKey() {
    return this.paused ? null : this.keys.shift() || null;
  }
  // A change of focus, once: a tab sent to the background loses it (its
  // window's blur, or its visibility hidden, whichever comes first).
  focusChanged(focused) {
    if (focused === this.focused) return;
    this.focused = focused;
    this.focusChanges.push(focused ? 1 : 0);
    this.wake();
  }
  takeFocusChange() {
    return this.focusChanges.length > 0 ? this.focusChanges.shift() : -1;
  }
  // A change of the page's layout, for the run's record.
  layoutChanged(change) {
    this.layoutChanges.push(change);
    this.wake();
  }
  takeLayoutChange() {
    return this.layoutChanges.shift() || null;
  }

  // Back at once, after the page's pending tasks (a message to itself); but
  // when the frame that is due has not come, only with it, so that a busy
  // page never starves the browser's rendering of its frames.
  yieldToPage() {
    const f = this.frames;
    if (f.lastTs !== null && performance.now() - f.lastTs > 1.5 * f.period()) {
      return this.waitForInput();
    }
    return new Promise((resolve) => {
      this.yields.push(resolve);
      this.channel.port2.postMessage(0);
    });
  }
  waitForInput() {
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  display() {
    return {
      width: screenWidth * this.scale,
      height: screenHeight * this.scale,
      scale: this.scale,
      userAgent: navigator.userAgent,
      timerResolutionUs: this.timerResolution,
    };
  }
}

// ---- Lines kept in IndexedDB, one record per write of the result file ----
// The page's one database is the sender's (collect.js): its writes are kept
// there beside what is still to be sent.
const collect = () => import('./collect.js');

// ---- The run's outputs, as the run hands them over ----
// rsvpOutputs of the run's module, called by browser_page.cpp: each line
// of the result file (its bytes, as written) kept in IndexedDB and, in a
// study's session, sent to `rsvp serve`, and so is the session record each
// time it is made current (at the start, at each block's end, at the end).
function runOutputs(keepWrite, session, file, collector) {
  const decoder = new TextDecoder();
  return {
    line: (bytes) => {
      const text = decoder.decode(bytes);
      keepWrite(session, file, text);
      collector?.line(text);
    },
    record: (bytes) => collector?.record(decoder.decode(bytes)),
  };
}

// The text kept for `session` (every write of its result file, in order).
async function keptText(session) {
  const all = await (await collect()).keptWrites();
  return all.filter((w) => w.session === session).map((w) => w.text).join('');
}
window.rsvpKeptText = keptText;

// After a reload or a crashed tab: every session IndexedDB holds, its kept
// result lines offered for download under the result file's name.
async function offerKeptSessions() {
  const all = await (await collect()).keptWrites();
  const sessions = [...new Set(all.map((w) => w.session))];
  const list = document.getElementById('kept');
  for (const session of sessions) {
    const text = all.filter((w) => w.session === session).map((w) => w.text).join('');
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([text], {type: 'text/plain'}));
    a.download = session.slice(session.indexOf(' ') + 1);
    a.textContent = `${session} (${text.split('\n').length - 1} lines)`;
    const item = document.createElement('li');
    item.append(a);
    list.append(item);
  }
}

// ---- The canvas on the screen ----
// The largest whole factor by which 640 × 480 fits the viewport in device
// pixels; 0 when not even the whole size fits.
function wholeScale() {
  const dpr = window.devicePixelRatio || 1;
  return Math.floor(
      Math.min((window.innerWidth * dpr) / screenWidth, (window.innerHeight * dpr) / screenHeight));
}

// Fits the canvas to the viewport as it is now (after a resize, a zoom or a
// change of full screen); says whether the whole screen fits.
function fitCanvas(canvas, page) {
  const scale = wholeScale();
  const dpr = window.devicePixelRatio || 1;
  page.scale = Math.max(1, scale);
  canvas.style.width = `${(screenWidth * page.scale) / dpr}px`;
  canvas.style.height = `${(screenHeight * page.scale) / dpr}px`;
  return scale >= 1;
}

// ---- The participant's path, from a participant link ----
// The page's own texts around a study's session, by their keys of a texts
// file's [page] table: the server gives them with the study (the texts file's
// of the link's language, else the page's English), and each is shown as
// text, never as markup.
const texts = {
  // Until the study's texts have come, and on the lab's page.
  could_not_start: 'The session could not start: {reason}',
};

// A text of the page with its placeholder {reason} replaced by `reason`.
function withReason(text, reason) {
  return text.replace('{reason}', () => reason);
}

// The page's buttons and language as the study's texts have them.
function showPageTexts(study) {
  Object.assign(texts, study.page_texts);
  if (study.language) document.documentElement.lang = study.language;
  document.getElementById('begin').textContent = texts.start;
  document.getElementById('withdraw').textContent = texts.withdraw;
  document.getElementById('withdraw-paused').textContent = texts.withdraw;
  document.getElementById('resume').textContent = texts.resume;
}

function showStep(step, message = '') {
  document.body.dataset.step = step;
  document.getElementById('message').textContent = message;
}

// One tab per session: the link's lock, held for the page's life; false
// when another tab of this browser holds it.
function holdLinkLock(name) {
  if (!navigator.locks) return Promise.resolve(true);
  return new Promise((resolve) => {
    navigator.locks.request(name, {ifAvailable: true}, (lock) => {
      resolve(lock !== null);
      return lock === null ? undefined : new Promise(() => {});
    });
  });
}

// A phone or a tablet: a touch screen as the only pointer, or a mobile
// browser by its own word.
function phoneOrTablet() {
  const touchOnly =
      matchMedia('(pointer: coarse)').matches && !matchMedia('(any-pointer: fine)').matches;
  return touchOnly || navigator.userAgentData?.mobile === true ||
      /\b(Android|iPhone|iPad|iPod|Mobile)\b/.test(navigator.userAgent);
}

// The display's period as the frame-locked start fits it: the frames'
// timestamps on their counts by least squares, and how far they stray.
function fitRefresh(samples) {
  const n = samples.length;
  if (n < 2) return {periodMs: 0, rmsMs: 0};
  const mx = samples.reduce((a, s) => a + s.msc, 0) / n;
  const my = samples.reduce((a, s) => a + s.ts, 0) / n;
  let sxx = 0;
  let sxy = 0;
  for (const s of samples) {
    sxx += (s.msc - mx) ** 2;
    sxy += (s.msc - mx) * (s.ts - my);
  }
  if (sxx === 0) return {periodMs: 0, rmsMs: 0};
  const period = sxy / sxx;
  let sq = 0;
  for (const s of samples) sq += (s.ts - my - period * (s.msc - mx)) ** 2;
  return {periodMs: period, rmsMs: Math.sqrt(sq / n)};
}

const slowestHz = 20;
const fastestHz = 1000;
function steadyRefresh(r) {
  const hz = r.periodMs > 0 ? 1000 / r.periodMs : 0;
  return hz >= slowestHz && hz <= fastestHz && r.rmsMs <= r.periodMs / 4;
}

// About a second of frames, counted as PageFrames counts them; null when
// none came within 3 s (a tab in the background gets none).
function measureFrames() {
  return new Promise((resolve) => {
    const frames = new PageFrames(null);
    const samples = [];
    const give_up = setTimeout(() => resolve(null), 3000);
    frames.onFrame = () => {
      samples.push({msc: frames.msc, ts: frames.lastTs});
      if (frames.lastTs - samples[0].ts >= 1000) {
        clearTimeout(give_up);
        frames.stop();
        resolve(fitRefresh(samples.slice(1)));
      }
    };
  });
}

function spaceBar() {
  return new Promise((resolve) => {
    const typed = (e) => {
      if (!e.isTrusted || e.code !== 'Space') return;
      e.preventDefault();
      removeEventListener('keydown', typed);
      resolve();
    };
    addEventListener('keydown', typed);
  });
}

// What keeps this computer out of the study, or '' when it qualifies: the
// device, the screen, the page in front, its frames, and a key typed.
async function deviceProblem() {
  if (phoneOrTablet()) return 'phone';
  if (Math.max(screen.width, innerWidth) < screenWidth ||
      Math.max(screen.height, innerHeight) < screenHeight) {
    return 'small';
  }
  if (document.visibilityState !== 'visible') return 'hidden';
  let refresh = null;
  for (let n = 0; n < 5 && !(refresh && steadyRefresh(refresh)); ++n) {
    refresh = await measureFrames();
    if (refresh === null) return document.visibilityState !== 'visible' ? 'hidden' : 'frames';
  }
  if (!steadyRefresh(refresh)) return 'frames';
  showStep('checking', texts.keyboard);
  await spaceBar();
  return '';
}

// The link's platform ids (Prolific's PROLIFIC_PID, MTurk's workerId, …) as
// the study names them.
function recruitmentIds(study, params) {
  const ids = {};
  for (const name of study.recruitment?.parameters ?? []) {
    if (params.has(name)) ids[name] = params.get(name);
  }
  return ids;
}

// The way back to the recruitment platform, when the study names one: a
// link under the page's text (the participant reads the text, then follows it).
function offerLink(url, text) {
  const link = document.getElementById('onward');
  link.hidden = !url;
  if (!url) return;
  link.href = url;
  link.textContent = text;
}

// What the page says of a run that did not complete, from its status, its
// record's ending (none when it ended before its session began) and its
// last diagnostic line.
function endedText(status, ending, said, refused) {
  if (refused) return withReason(texts.refused, refused);
  const why = ending?.detail || said.replace(/^rsvp: /, '');
  if (ending?.kind === 'experimenter_abort') return withReason(texts.experimenter_ended, why);
  if (/frame/.test(why)) return texts.no_frames;
  return withReason(texts.ended_early, why || `status ${status}`);
}

function recordEnding(FS, path) {
  try {
    return JSON.parse(FS.readFile(path, {encoding: 'utf8'})).ending ?? null;
  } catch {
    return null;
  }
}

// ---- The session: start, run, end ----
function offerDownload(list, FS, path, name) {
  if (!FS.analyzePath(path).exists) return;
  const data = FS.readFile(path);
  window.rsvpSession.files[name] = new TextDecoder().decode(data);
  if (!list) return;
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([data], {type: 'text/plain'}));
  a.download = name;
  a.textContent = name;
  const item = document.createElement('li');
  item.append(a);
  list.append(item);
}

async function trialList(form) {
  const file = form.elements.file.files[0];
  if (file) return new Uint8Array(await file.arrayBuffer());
  const response = await fetch(form.elements.list.value);
  if (!response.ok)
    throw new Error(`the trial list ${form.elements.list.value}: ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

// The run's options: frame-locked, at the page's normal priority (a browser
// grants no other); online without the lab's experimenter keys unless the
// study allows them.
function runArguments(form, resultsPath, study, texts) {
  const args = [
    '--frame-locked', '--quiet', '--priority', 'normal', '--timing-log', `${resultsPath}.timing.csv`
  ];
  if (study && !study.experimenter_keys) args.push('--no-experimenter-keys');
  // The study's texts file for this session's language, when it has texts.
  if (texts) args.push('--texts', `${sessionDir}/texts.toml`);
  const timeOfDay = form.elements.time_of_day.value.trim();
  if (timeOfDay !== '') args.push('--time-of-day', timeOfDay);
  // The photodiode marker, asked for by the page's address: ?marker=br,40
  // (?marker=br,40,inside: over the canvas's corner even with room beside it).
  const marker = new URLSearchParams(window.location.search).get('marker');
  if (marker) args.push('--marker', marker);
  return [...args, `${sessionDir}/trials.txt`, resultsPath];
}

function leaveRun() {
  window.rsvpSession.running = false;
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  document.body.classList.remove('running', 'paused');
}

function ended(status, names) {
  if (window.rsvpSession.withdrawn || window.rsvpSession.refused) return;
  leaveRun();
  const FS = window.rsvpSession.run.FS;
  const list = names.study ? null : document.getElementById('downloads');
  offerDownload(list, FS, names.resultsPath, names.results);
  offerDownload(list, FS, `${names.resultsPath}.session.json`, `${names.results}.session.json`);
  offerDownload(list, FS, `${names.resultsPath}.timing.csv`, `${names.results}.timing.csv`);
  window.rsvpSession.status = status;
  if (!names.study) {
    document.getElementById('status').textContent =
        status === 0 ? 'The session is complete.' : `The session ended early (status ${status}).`;
    return;
  }
  const ending = recordEnding(FS, `${names.resultsPath}.session.json`);
  closeStudySession(names, status, ending).catch((error) => {
    showStep('ended', withReason(texts.not_sent, error.message));
  });
}

// The end of a study's session, once the server has every line: the closing
// text (or the completion URL) only for a complete session, else what
// happened.
async function closeStudySession(names, status, ending) {
  const {collector, study} = names;
  showStep('sending', texts.sending);
  await collector.idle();
  window.rsvpSession.collected = true;
  const complete = status === 0 && ending?.kind === 'complete' && !collector.refused;
  window.rsvpSession.complete = complete;
  if (!complete) {
    const text =
        endedText(status, ending, window.rsvpSession.stderr.at(-1) ?? '', collector.refused);
    if (collector.session.next === 1 && !collector.refused) {
      await collector.notRun();
      showStep('ended', `${text} ${texts.try_again}`);
      return;
    }
    showStep('ended', text);
    return;
  }
  showStep('closed');
  offerLink(study.recruitment?.completion_url, texts.completion_link);
}

// Where a run stands on the screen: the canvas refitted on every change of
// the viewport, each change noted with its time (and told to the run, for
// its record's "layout_changes"); a key wait held while the
// page is out of full screen (once it was in it) or too small.
function watchLayout(canvas, page) {
  const session = window.rsvpSession;
  let fits = fitCanvas(canvas, page);
  const note = (what) => {
    const change = {
      what,
      at_ms: Math.round(performance.now()),
      utc: new Date().toISOString(),
      width: innerWidth,
      height: innerHeight,
      devicePixelRatio,
      scale: page.scale,
      fullscreen: document.fullscreenElement !== null,
    };
    session.layout.push(change);
    page.layoutChanged(change);
  };
  note('start');
  page.hold = () => {
    if (session.withdrawn) return texts.withdrawn;
    if (session.refused) return session.refused;
    if (session.wasFullscreen && !document.fullscreenElement) return texts.paused;
    return fits ? '' : texts.too_small;
  };
  const changed = (what) => {
    if (!session.running) return;
    if (document.fullscreenElement) session.wasFullscreen = true;
    fits = fitCanvas(canvas, page);
    note(what);
    if (page.paused && page.hold() === '') page.resume();
  };
  addEventListener('resize', () => changed('resize'));
  document.addEventListener('fullscreenchange', () => changed('fullscreen'));
  document.addEventListener('visibilitychange', () => note(document.visibilityState));
  const resume = () => document.documentElement.requestFullscreen?.().catch(() => {});
  document.getElementById('resume').addEventListener('click', resume);
  page.onPausedKey = resume;
}

async function start(form, canvas, begin, study) {
  begin.disabled = true;
  const collector = study ? await openStudySession(study) : null;
  if (study && !collector) return;
  const list = collector ? new TextEncoder().encode(collector.session.list) : await trialList(form);
  const {keepWrite} = await collect();
  const results = form.elements.results.value.trim() || 'results.txt';
  const names =
      {results, resultsPath: `${sessionDir}/${results.replace(/[^\w.-]/g, '_')}`, collector, study};
  const session = `${new Date().toISOString()} ${results}`;
  await document.documentElement.requestFullscreen?.().catch(() => {});
  const page = new RunPage(canvas);
  showStep('running');
  document.body.classList.add('running');
  window.rsvpSession = {
    running: true,
    status: null,
    stderr: [],
    files: {},
    page,
    session,
    layout: [],
    wasFullscreen: document.fullscreenElement !== null,
    collector
  };
  watchLayout(canvas, page);
  addEventListener('keydown', (e) => {
    if (window.rsvpSession.running) {
      e.preventDefault();
      page.keyDown(e);
    }
  });
  addEventListener('keyup', (e) => page.keyUp(e));
  addEventListener('blur', () => page.focusChanged(false));
  addEventListener('focus', () => page.focusChanged(true));
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') page.focusChanged(false);
  });
  // The run's module (rsvp-browser.js, built with MODULARIZE): what the run
  // calls of the page, its command line, its files before it starts, and
  // its end.
  const run = {
    rsvpPage: page,
    rsvpOutputs: runOutputs(keepWrite, session, names.resultsPath, collector),
    arguments: runArguments(form, names.resultsPath, study, collector?.session.texts),
    preRun: [() => {
      const FS = run.FS;
      FS.mkdir(sessionDir);
      FS.writeFile(`${sessionDir}/trials.txt`, list);
      // The study's texts file for this session's language, when it has texts.
      if (collector?.session.texts) {
        FS.writeFile(`${sessionDir}/texts.toml`, collector.session.texts);
      }
    }],
    print: (line) => console.log(line),
    printErr: (line) => {
      window.rsvpSession.stderr.push(line);
      console.log(line);
    },
    onExit: (status) => ended(status, names),
  };
  window.rsvpSession.run = run;
  const script = document.createElement('script');
  script.src = 'rsvp-browser.js';
  script.onload = () => window.createRsvpRun(run);
  document.body.append(script);
}

// The session of the participant link, opened at the server (or the one
// kept for it after a reload); null when it cannot go on here.
async function openStudySession(study) {
  const {Collector} = await collect();
  const params = new URLSearchParams(location.search);
  const ids = recruitmentIds(study, params);
  showStep('opening', texts.connecting);
  const participantParameter = study.recruitment?.participant_parameter;
  const {[participantParameter]: participant, ...further} = ids;
  const collector = await Collector.open(location.search, {participant, ids: further});
  collector.onrefused = (reason, item) => refusedRun(collector, reason, item);
  document.getElementById('closing').textContent = collector.session.closing || study.closing || '';
  if (collector.session.next > 1) {
    // A reload during the session: the run cannot go on where it was, but
    // every line it wrote is sent.
    showStep('resumed', texts.interrupted_sending);
    await collector.idle();
    showStep('resumed', texts.interrupted_sent);
    return null;
  }
  return collector;
}

// A result line or record the server refused for good (a line 1 over the
// code's sessions, say): no completion code can come of the session. A run
// still going is held where it is, as a withdrawal holds it, and the page
// says why at once; a refused line 1 leaves the server nothing of the
// session, which is then marked not run. A run that has ended says so at its
// end (closeStudySession).
function refusedRun(collector, reason, item) {
  if (collector.refused) return;
  collector.refused = reason.trim();
  const session = window.rsvpSession;
  if (!session?.running) return;
  session.refused = withReason(texts.refused, collector.refused);
  session.complete = false;
  leaveRun();
  showStep('ended', session.refused);
  if (item.kind === 'line' && item.number === 1) {
    collector.notRun().catch((e) => console.error('rsvp collect:', e));
  }
}

// Withdrawing: the run held where it is, nothing more sent but the
// withdrawal, the page's last word.
async function withdraw() {
  const session = window.rsvpSession;
  if (session) {
    session.withdrawn = true;
    leaveRun();
    await session.collector?.withdraw();
  }
  showStep('withdrawn', texts.withdrawn);
}

// The study's texts and rules, asked of the server without opening a
// session: its texts in the link's language (?lang=), else the browser's.
async function studyOf(params) {
  const body = {study: params.get('study')};
  if (params.get('lang')) body.language = params.get('lang');
  const r = await fetch('/api/study', {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify(body),
  });
  if (!r.ok) throw new Error((await r.text()).trim());
  return r.json();
}

// From a participant link: one tab, the device check, the consent, Start.
async function participantPath(form, canvas, params) {
  document.body.classList.add('study');
  const begin = document.getElementById('begin');
  const study = await studyOf(params);
  showPageTexts(study);
  showStep('checking', texts.checking);
  if (!(await holdLinkLock(`rsvp ${params.get('study')} ${params.get('code') ?? ''}`))) {
    showStep('other-tab', texts.other_tab);
    return;
  }
  document.getElementById('title').textContent = study.name || 'rsvp';
  const {Collector} = await collect();
  if (await Collector.kept(
          location.search,
          recruitmentIds(study, params)[study.recruitment?.participant_parameter])) {
    await openStudySession(study);
    return;
  }
  const problem = await deviceProblem();
  if (problem !== '') {
    window.rsvpScreenedOut = problem;
    showStep('screened', texts[problem]);
    offerLink(study.recruitment?.screened_out_url, texts.screened_out_link);
    return;
  }
  document.getElementById('consent').textContent = study.consent || '';
  document.getElementById('withdraw').addEventListener('click', withdraw);
  document.getElementById('withdraw-paused').addEventListener('click', withdraw);
  showStep('consent');
  begin.disabled = false;
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    start(form, canvas, begin, study).catch(couldNotStart);
  });
}

function couldNotStart(error) {
  document.getElementById('status').textContent = withReason(texts.could_not_start, error.message);
}

// exit() ends the run by throwing ExitStatus through the page's last task.
addEventListener('error', (e) => {
  if (e.error?.name === 'ExitStatus') e.preventDefault();
});

addEventListener('beforeunload', (e) => {
  if (window.rsvpSession?.running) {
    e.preventDefault();
    e.returnValue = '';
  }
});

addEventListener('DOMContentLoaded', () => {
  const form = document.getElementById('start');
  const canvas = document.getElementById('screen');
  const params = new URLSearchParams(location.search);
  for (const name of ['list', 'results', 'time_of_day']) {
    if (params.has(name)) form.elements[name].value = params.get(name);
  }
  if (params.has('study')) {
    document.getElementById('begin').disabled = true;
    participantPath(form, canvas, params).catch(couldNotStart);
    return;
  }
  offerKeptSessions().catch(() => {});
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    start(form, canvas, document.getElementById('begin'), null).catch(couldNotStart);
  });
});
