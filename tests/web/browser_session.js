// node browser_session.js URL KEYS SNAPSHOTS OUT: runs a session of the web
// edition at URL in headless Chromium (Debian's, through puppeteer-core), the
// keys of the key script KEYS typed as real key events, one at each key wait.
// At each wait the canvas must equal the native headless snapshot of that
// wait (SNAPSHOTS/NNNN.png) pixel for pixel (SNAPSHOTS "-": not checked, as
// make bench runs it). Writes the files the page offers
// at the end, its standard error (stderr.txt) and what IndexedDB kept of the
// result file's writes (kept-in-indexeddb.txt), into OUT. Opened from a
// participant link (?study=), it waits until the server has acknowledged
// every line and writes the closing text the page then shows (closing.txt;
// empty when it shows none), its step and message (message.txt), the link
// onward to the recruitment platform (onward.txt), how many of the lab's
// fields and downloads are shown (lab-shown.txt), the page's own texts as
// it asked for the space bar and offered Start (page-texts.txt), and the
// end's screen (writeEndScreen: STEP.png, shown-text.txt, stray-pixels.txt).
// Exits 1 at the first canvas that differs, naming it.
//
// With a fifth argument "marker" (the page opened with ?marker=br,40,inside):
// every frame of the page is judged in the page's own requestAnimationFrame
// callbacks: the marker's square on the canvas's corner must be white exactly
// when a letter (a coloured glyph; the cross is grey) is in the stream's
// place, else black or, on a text screen, whatever its characters make of the
// corner; the frames judged and those with a letter are written (marker.txt:
// "frames letters"). With "marker-beside" (?marker=br, and the page's 800 x
// 600 viewport leaves room beside the canvas), the same of the page's own
// square in the viewport's bottom-right corner, while the canvas's corner
// stays black under every letter.
//
// RSVP_TEST_STALL=N:MS in the environment holds the run MS milliseconds
// before its onset number N (the run's test hook, set from here into the
// run's environment: the page itself has no such parameter).
//
// With a fifth argument "refused": the page's answer to a link the server
// refuses is written (status.txt) and nothing is typed.
// With a fifth argument "reload": once the keys are used up and the page
// waits for the next, the page is reloaded (it must warn; the warning is
// accepted) and what its start panel then offers of the session kept in
// IndexedDB is written (kept-after-reload.txt, the link's text in
// kept-label.txt).
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const {keepTimers, launchChromium} = require('./chromium.js');
const {atKeyWait, keyName} = require('./keys.js');
const {readPng, firstDifference} = require('./png.js');

function rgbHash(rgb) {
  return crypto.createHash('sha256').update(rgb).digest('hex');
}

// The canvas's pixels as RGB, hashed in the page; the pixels themselves only
// when asked for.
async function canvasPixels(page, whole) {
  return page.evaluate(async (wanted) => {
    const c = document.getElementById('screen');
    const rgba = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const rgb = new Uint8Array((rgba.length / 4) * 3);
    for (let i = 0, j = 0; i < rgba.length; i += 4) {
      rgb[j++] = rgba[i];
      rgb[j++] = rgba[i + 1];
      rgb[j++] = rgba[i + 2];
    }
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', rgb));
    const hex = [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
    return {hash: hex, width: c.width, height: c.height, rgb: wanted ? Array.from(rgb) : null};
  }, whole);
}

async function checkCanvas(page, snapshots, n) {
  const native = readPng(path.join(snapshots, `${String(n).padStart(4, '0')}.png`));
  const shown = await canvasPixels(page, false);
  if (shown.hash === rgbHash(native.rgb)) return;
  const whole = await canvasPixels(page, true);
  const difference = firstDifference(native, {...whole, rgb: Buffer.from(whole.rgb)});
  throw new Error(`at key wait ${n} the canvas differs from the native snapshot: ${difference}`);
}

// Reloads the page in the middle of its session and writes the session the
// start panel offers for download, as a participant's lab would find it.
async function reloadAndWriteKept(page, keyCount, out) {
  await page.waitForFunction(
      (n) => !window.rsvpSession.running || window.rsvpSession.page.keyWaits > n,
      {polling: 5, timeout: 0}, keyCount);
  if (!(await page.evaluate(() => window.rsvpSession.running))) {
    throw new Error('the session ended before the reload');
  }
  let warned = false;
  page.on('dialog', (dialog) => {
    warned = warned || dialog.type() === 'beforeunload';
    dialog.accept();
  });
  await page.reload();
  if (!warned) throw new Error('the page did not warn before it was reloaded during the session');
  await page.waitForSelector('#kept li a', {timeout: 30000});
  const kept = await page.evaluate(async () => {
    const links = [...document.querySelectorAll('#kept li a')];
    if (links.length !== 1) throw new Error(`${links.length} kept sessions offered, not 1`);
    const text = await (await fetch(links[0].href)).text();
    return {text, label: links[0].textContent, name: links[0].download};
  });
  fs.mkdirSync(out, {recursive: true});
  fs.writeFileSync(path.join(out, 'kept-after-reload.txt'), kept.text);
  fs.writeFileSync(path.join(out, 'kept-label.txt'), `${kept.name}\n${kept.label}\n`);
}

// A link the server refuses: what the page says once it has its answer,
// and whether it offers Start (status.txt: the text, then "Start offered"
// or "no Start").
async function writeRefusal(page, out) {
  await page.waitForFunction(
      () => document.getElementById('status').textContent !== '' ||
          !document.getElementById('begin').disabled,
      {polling: 50, timeout: 30000});
  const shown = await page.evaluate(() => ({
                                      status: document.getElementById('status').textContent.trim(),
                                      offered: !document.getElementById('begin').disabled,
                                    }));
  fs.mkdirSync(out, {recursive: true});
  fs.writeFileSync(
      path.join(out, 'status.txt'),
      `${shown.status}\n${shown.offered ? 'Start offered' : 'no Start'}\n`);
}

// The run's stall hook put into the run's environment as the page starts it
// (the page hands its module to rsvp-browser.js's createRsvpRun).
function injectStall(page, stall) {
  return page.evaluateOnNewDocument((value) => {
    let create = null;
    Object.defineProperty(window, 'createRsvpRun', {
      configurable: true,
      get: () => (run) => {
        run.preRun.push(() => {
          run.ENV.RSVP_TEST_STALL = value;
        });
        return create(run);
      },
      set: (f) => {
        create = f;
      },
    });
  }, stall);
}

// The participant path's device check passed as a participant passes it:
// the space bar typed when the page asks for it, in its own text of the
// study's language (the page's texts); gives that text (no link of a study:
// nothing).
async function passDeviceCheck(page) {
  if (!new URL(page.url()).searchParams.has('study')) return '';
  await page.waitForFunction(
      // texts: page.js's own texts, in the page.
      // eslint-disable-next-line no-undef
      () => document.getElementById('message').textContent === texts.keyboard ||
          document.body.dataset.step !== 'checking',
      {polling: 50, timeout: 30000});
  const asked = await page.evaluate(() => document.getElementById('message').textContent);
  if (await page.evaluate(() => document.body.dataset.step === 'checking')) {
    await page.keyboard.press('Space');
  }
  return asked;
}

// What the page shows as it offers Start, one "what: text" line each.
function offeredTexts(page) {
  return page.evaluate(
      () => [`lang: ${document.documentElement.lang}`,
             `start: ${document.getElementById('begin').textContent}`,
             `withdraw: ${document.getElementById('withdraw').textContent}`,
             `consent: ${document.getElementById('consent').textContent}`,
             `resume: ${document.getElementById('resume').textContent}`,
  ].join('\n'));
}

// Judges the canvas at every frame of the page, from now on; see the top.
async function watchMarker(page, beside) {
  await page.evaluate((beside) => {
    const seen = {frames: 0, letters: 0, wrong: ''};
    window.rsvpMarkerSeen = seen;
    const c = document.getElementById('screen');
    const context = c.getContext('2d');
    const judge = () => {
      const s = c.width / 640;
      const glyph = context.getImageData(280 * s, 200 * s, 60 * s, 80 * s).data;
      let letter = false;
      for (let i = 0; i < glyph.length && !letter; i += 4) {
        letter = Math.max(glyph[i], glyph[i + 1], glyph[i + 2]) -
                Math.min(glyph[i], glyph[i + 1], glyph[i + 2]) >
            64;
      }
      const corner = context.getImageData(600 * s, 440 * s, 40 * s, 40 * s).data;
      let white = true;
      let black = true;
      for (let i = 0; i < corner.length; i += 4) {
        white = white && corner[i] === 255 && corner[i + 1] === 255 && corner[i + 2] === 255;
        black = black && corner[i] === 0 && corner[i + 1] === 0 && corner[i + 2] === 0;
      }
      seen.frames += 1;
      if (letter) seen.letters += 1;
      if (beside) {
        const square = document.getElementById('marker');
        const r = square?.getBoundingClientRect();
        const placed =
            r !== undefined && r.right === innerWidth && r.bottom === innerHeight && r.width === 40;
        white = placed && getComputedStyle(square).backgroundColor === 'rgb(255, 255, 255)';
        if (!seen.wrong && letter && !black) {
          seen.wrong = `frame ${seen.frames}: the canvas's corner not black under a letter`;
        }
      }
      if (!seen.wrong && letter !== white) {
        seen.wrong = `frame ${seen.frames}: letter ${letter}, square white ${white}`;
      }
      requestAnimationFrame(judge);
    };
    requestAnimationFrame(judge);
  }, beside);
}

// What the participant sees at the end: the screenshot (STEP.png), the text
// the page shows (shown-text.txt, its lines that are not blank), and how many
// pixels not of the black page lie outside the closing text and the link
// onward (stray-pixels.txt: 0 when those are all that is shown).
async function writeEndScreen(page, out, step) {
  const file = path.join(out, `${step}.png`);
  await page.screenshot({path: file});
  const boxes = await page.evaluate(
      () => ['closing', 'onward']
                .map((id) => document.getElementById(id).getBoundingClientRect())
                .filter((r) => r.width > 0 && r.height > 0)
                .map((r) => [r.left, r.top, r.right, r.bottom]));
  const scale = await page.evaluate(() => devicePixelRatio);
  const png = readPng(file);
  let stray = 0;
  for (let y = 0; y < png.height; ++y) {
    for (let x = 0; x < png.width; ++x) {
      const i = (y * png.width + x) * 3;
      if (png.rgb[i] + png.rgb[i + 1] + png.rgb[i + 2] === 0) continue;
      const [cx, cy] = [x / scale, y / scale];
      if (!boxes.some(([l, t, r, b]) => cx >= l && cx < r && cy >= t && cy < b)) ++stray;
    }
  }
  fs.writeFileSync(path.join(out, 'stray-pixels.txt'), `${stray}\n`);
  const text = await page.evaluate(
      () => document.body.innerText.split('\n').filter((line) => line.trim() !== '').join('\n'));
  fs.writeFileSync(path.join(out, 'shown-text.txt'), `${text}\n`);
}

async function main() {
  const [url, keysPath, snapshots, out, mode] = process.argv.slice(2);
  const keys = fs.readFileSync(keysPath);
  const browser = await launchChromium(keepTimers);
  try {
    const page = await browser.newPage();
    // exit() leaves the page by throwing ExitStatus: the run's end, no error.
    page.on('pageerror', (e) => {
      if (!String(e.message).includes('ExitStatus')) console.error(`page error: ${e.message}`);
    });
    if (process.env.RSVP_TEST_STALL) await injectStall(page, process.env.RSVP_TEST_STALL);
    await page.goto(url);
    if (!(await page.evaluate(() => self.crossOriginIsolated))) {
      throw new Error('the page is not cross-origin isolated');
    }
    if (mode === 'refused') {
      await writeRefusal(page, out);
      return;
    }
    // From a participant link, Start waits for the device check, whose last
    // step is a key typed.
    const keyboardText = await passDeviceCheck(page);
    await page.waitForFunction(() => !document.getElementById('begin').disabled, {timeout: 30000})
        .catch(async () => {
          const status = await page.evaluate(
              () => document.getElementById('status').textContent +
                  document.getElementById('message').textContent);
          throw new Error(`Start was not offered: ${status}`);
        });
    const offered = await offeredTexts(page);
    if (mode === 'marker' || mode === 'marker-beside') {
      await watchMarker(page, mode === 'marker-beside');
    }
    await page.click('#begin');
    for (let i = 0; i < keys.length; ++i) {
      if (!(await atKeyWait(page, i))) break;
      if (snapshots !== '-') await checkCanvas(page, snapshots, i + 1);
      await page.keyboard.press(keyName(keys[i]));
    }
    if (mode === 'reload') {
      await reloadAndWriteKept(page, keys.length, out);
      return;
    }
    await page.waitForFunction(() => !window.rsvpSession.running, {polling: 50, timeout: 0});
    const study = new URL(url).searchParams.has('study');
    if (study) {
      await page.waitForFunction(() => window.rsvpSession.collected, {polling: 50, timeout: 0});
    }
    const session =
        await page.evaluate(async () => ({
                              kept: await window.rsvpKeptText(window.rsvpSession.session),
                              files: window.rsvpSession.files,
                              stderr: window.rsvpSession.stderr,
                              status: window.rsvpSession.status,
                            }));
    fs.mkdirSync(out, {recursive: true});
    for (const [name, text] of Object.entries(session.files)) {
      fs.writeFileSync(path.join(out, name), text);
    }
    fs.writeFileSync(path.join(out, 'kept-in-indexeddb.txt'), session.kept);
    fs.writeFileSync(path.join(out, 'stderr.txt'), session.stderr.join('\n') + '\n');
    fs.writeFileSync(path.join(out, 'status'), `${session.status}\n`);
    if (mode === 'marker' || mode === 'marker-beside') {
      const seen = await page.evaluate(() => window.rsvpMarkerSeen);
      if (seen.wrong) throw new Error(`the marker disagreed with the letter: ${seen.wrong}`);
      fs.writeFileSync(path.join(out, 'marker.txt'), `${seen.frames} ${seen.letters}\n`);
    }
    if (study) {
      const shown = await page.evaluate(
          () => ({
            closing: document.getElementById('closing').innerText,
            // The closing text the page holds for a complete session's end,
            // whether or not this end showed it.
            given: document.getElementById('closing').textContent,
            step: document.body.dataset.step,
            message: document.getElementById('message').textContent,
            onward: document.getElementById('onward').hidden ?
                '' :
                document.getElementById('onward').href,
            shown: [...document.querySelectorAll('#downloads a, #kept a, .lab-only')]
                       .filter((e) => e.getClientRects().length > 0)
                       .length,
          }));
      fs.writeFileSync(
          path.join(out, 'closing.txt'), shown.step === 'closed' ? `${shown.closing}\n` : '');
      fs.writeFileSync(path.join(out, 'closing-given.txt'), `${shown.given}\n`);
      fs.writeFileSync(path.join(out, 'message.txt'), `${shown.step}\n${shown.message}\n`);
      fs.writeFileSync(path.join(out, 'onward.txt'), `${shown.onward}\n`);
      fs.writeFileSync(path.join(out, 'lab-shown.txt'), `${shown.shown}\n`);
      fs.writeFileSync(path.join(out, 'page-texts.txt'), `keyboard: ${keyboardText}\n${offered}\n`);
      await writeEndScreen(page, out, shown.step);
    }
  } finally {
    await browser.close();
  }
}

main().catch((e) => {
  console.error(`FAIL: ${e.message}`);
  process.exit(1);
});
