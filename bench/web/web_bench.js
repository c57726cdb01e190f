// make bench's browser rows: in Debian's headless Chromium, the web edition's
// letters (a short session of the example list, frame-locked on
// requestAnimationFrame) beside the same letters shown and hidden with
// setTimeout, as many online experiments time a stimulus, both judged by the
// same frame timestamps (requestAnimationFrame's). Prints, for each, the
// letters shown for exactly their frames and the onset error against the
// schedule (the web edition: the previous onset plus its frames; setTimeout:
// plus its milliseconds), median and standard deviation; and the web
// edition's with the photodiode marker on the canvas and beside it, whose
// square is judged against the letter at every frame (the session fails at
// the first frame where they disagree).
//
// Usage: node web_bench.js WEB_URL SETTIMEOUT_URL KEYS WORK
'use strict';
// run(): the page's own function (bench/web/settimeout.html).
/* global run */
const {execFileSync} = require('child_process');
const fs = require('fs');
const path = require('path');
const {keepTimers, launchChromium} = require('../../tests/web/chromium.js');

const tickMs = (1192 / 1193182) * 1000;

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mean = values.reduce((a, b) => a + b, 0) / values.length;
  const sd = Math.sqrt(values.reduce((a, b) => a + (b - mean) ** 2, 0) / values.length);
  return {median: sorted[sorted.length >> 1], sd};
}

// The web edition's rows: letters and gaps of each stream, with their frames.
function editionRows(work) {
  const lines =
      fs.readFileSync(path.join(work, 'results.txt.timing.csv'), 'utf8').trim().split('\n');
  const head = lines[0].split(',');
  return lines.slice(1)
      .map((l) => Object.fromEntries(l.split(',').map((v, i) => [head[i], v])))
      .filter((r) => r.phase === 'letter' || r.phase === 'gap');
}

function editionFigures(rows, periodMs) {
  const letters = rows.filter((r) => r.phase === 'letter');
  const exact = letters.filter((r) => r.frames_shown === r.frames_nominal).length;
  const errors = [];
  for (let i = 1; i < rows.length; ++i) {
    const a = rows[i - 1], b = rows[i];
    if (b.phase !== 'letter' || a.phase !== 'gap' ||
        Number(b.character) !== Number(a.character) + 1)
      continue;
    const letter = rows[i - 2];
    const scheduled = Number(letter.onset_ust_us) +
        (Number(letter.frames_nominal) + Number(a.frames_nominal)) * periodMs * 1000;
    errors.push(Number(b.onset_ust_us) - scheduled);
  }
  return {letters: letters.length, exact, ...stats(errors)};
}

// The same streams (letter and gap ticks of each) for the setTimeout page.
function streamsOf(rows) {
  const streams = [];
  for (const r of rows) {
    if (r.phase === 'letter' && r.character === '1')
      streams.push({letters: [], letterTicks: Number(r.nominal_ticks), gapTicks: 17});
    if (r.phase === 'letter')
      streams[streams.length - 1].letters.push('BCDFGHJ'[Number(r.character) - 1]);
    if (r.phase === 'gap' && streams.length)
      streams[streams.length - 1].gapTicks = Number(r.nominal_ticks);
  }
  return streams;
}

function timeoutFigures(shown, periodMs) {
  let letters = 0, exact = 0;
  const errors = [];
  for (let i = 0; i + 1 < shown.length; i += 2) {
    const onset = shown[i], erase = shown[i + 1];
    const nominal = Math.max(1, Math.round((onset.letterTicks * tickMs) / periodMs));
    letters += 1;
    if (Math.round((erase.frameTs - onset.frameTs) / periodMs) === nominal) exact += 1;
    const next = shown[i + 2];
    if (next && next.stream === onset.stream) {
      errors.push(
          (next.frameTs - (onset.frameTs + (onset.letterTicks + onset.gapTicks) * tickMs)) * 1000);
    }
  }
  return {letters, exact, ...stats(errors)};
}

async function runTimeouts(url, streams) {
  // The flags the web edition's session runs with, so both pages are timed alike.
  const browser = await launchChromium(keepTimers);
  try {
    const page = await browser.newPage();
    await page.goto(url);
    const shown = await page.evaluate(async (s) => run(s), streams);
    // Each change with its stream's durations.
    let c = 0;
    streams.forEach((s, k) => {
      for (let i = 0; i < s.letters.length * 2; ++i, ++c)
        Object.assign(shown[c], {stream: k, letterTicks: s.letterTicks, gapTicks: s.gapTicks});
    });
    return shown;
  } finally {
    await browser.close();
  }
}

// The web edition's session at `url` in headless Chromium, its files into
// `work` (with `mode` "marker" or "marker-beside", the marker judged at every
// frame: marker.txt).
function session(url, keys, work, mode = []) {
  execFileSync(
      'node',
      [path.join(__dirname, '../../tests/web/browser_session.js'), url, keys, '-', work, ...mode],
      {stdio: 'inherit'});
}

// The same session with the photodiode marker, on the canvas or beside it:
// its letters' figures, and the frames at which its square was judged.
function markerRows(webUrl, keys, work) {
  return [
    ['marker on the canvas', '&marker=br,40,inside', 'marker'],
    ['marker beside the canvas', '&marker=br', 'marker-beside'],
  ].map(([name, query, mode]) => {
    const dir = path.join(work, mode);
    session(webUrl + query, keys, dir, [mode]);
    const [frames, letters] =
        fs.readFileSync(path.join(dir, 'marker.txt'), 'utf8').trim().split(' ').map(Number);
    const record = JSON.parse(fs.readFileSync(path.join(dir, 'results.txt.session.json'), 'utf8'));
    const figures = editionFigures(editionRows(dir), 1000 / record.display.refresh_hz);
    return {name: `web edition, ${name}`, figures, frames, letters};
  });
}

async function main() {
  const [webUrl, timeoutUrl, keys, work] = process.argv.slice(2);
  session(webUrl, keys, work);
  const record = JSON.parse(fs.readFileSync(path.join(work, 'results.txt.session.json'), 'utf8'));
  const periodMs = 1000 / record.display.refresh_hz;
  const rows = editionRows(work);
  const edition = editionFigures(rows, periodMs);
  const timeouts = timeoutFigures(await runTimeouts(timeoutUrl, streamsOf(rows)), periodMs);
  const line = (name, f) => `| ${name} | ${f.exact} of ${f.letters} (${
      ((100 * f.exact) / f.letters).toFixed(0)}%) | ${f.median.toFixed(0)} / ${f.sd.toFixed(0)} |`;
  console.log(`Browser (headless Chromium, ${record.display.refresh_hz.toFixed(2)} Hz, timer ${
      record.display.timer_resolution_us} µs):`);
  console.log(
      '| Mode | Letters shown for exactly their frames | Onset − schedule µs, median / SD |');
  console.log('|---|---|---|');
  console.log(line('web edition (requestAnimationFrame)', edition));
  console.log(line('setTimeout page', timeouts));
  const marked = markerRows(webUrl, keys, work);
  for (const m of marked) console.log(line(m.name, m.figures));
  console.log(`browser misses: ${record.timing.frames_missed}`);
  for (const m of marked) {
    console.log(`${m.name}: the square agreed with the canvas at every one of ${
        m.frames} frames judged (${m.letters} with a letter)`);
  }
}

main().catch((e) => {
  console.error(`web bench: ${e.message}`);
  process.exit(1);
});
