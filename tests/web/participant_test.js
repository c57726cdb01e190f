// node participant_test.js LINK KEYS NATIVE_NO_KEYS OUT: the participant's
// path of the page opened from a Prolific-style link of `rsvp serve` (LINK:
// the server's root), one row of the table below per case, each in a fresh
// browser profile of headless Chromium, its participant id the row's name.
// KEYS is the key script the rows type from (the example answers);
// NATIVE_NO_KEYS the native program's lines for its first 41 keys without
// the experimenter's keys. Screenshots of what the participant sees go to
// OUT (NAME.png), and OUT/sessions.json says which rows opened a session.
// Exits 1 naming the first row that fails.
'use strict';
const fs = require('fs');
const path = require('path');
const puppeteer = require('puppeteer-core');
const {launchChromium} = require('./chromium.js');
const {keyName} = require('./keys.js');
const {readPng} = require('./png.js');

const [root, keysPath, nativeNoKeys, out] = process.argv.slice(2);
const keys = fs.readFileSync(keysPath);
const token = process.env.RSVP_STUDY_TOKEN;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function link(pid, extra = '') {
  return `${root}index.html?study=${token}&PROLIFIC_PID=${pid}&STUDY_ID=s1&SESSION_ID=q1` +
      `&time_of_day=86400${extra}`;
}

const step = (page) => page.evaluate(() => document.body.dataset.step);
const message = (page) => page.evaluate(() => document.getElementById('message').textContent);

function untilStep(page, wanted, timeout = 30000) {
  return page
      .waitForFunction(
          (w) => w.includes(document.body.dataset.step), {polling: 50, timeout}, [].concat(wanted))
      .catch(async () => {
        throw new Error(`the page stayed at "${await step(page)}": ${await message(page)}`);
      });
}

// A screenshot of the viewport, as RGB pixels, also kept as OUT/NAME.png.
async function screenshot(page, name) {
  const file = path.join(out, `${name}.png`);
  await page.screenshot({path: file});
  return readPng(file);
}

// Pixels of `png` with every channel at least `low`.
function brightPixels(png, low) {
  let n = 0;
  for (let i = 0; i < png.rgb.length; i += 3) {
    if (png.rgb[i] >= low && png.rgb[i + 1] >= low && png.rgb[i + 2] >= low) ++n;
  }
  return n;
}

async function atConsent(page, pid) {
  await page.goto(link(pid));
  await page.waitForFunction(
      () => /space bar/.test(document.getElementById('message').textContent),
      {polling: 50, timeout: 30000});
  await page.keyboard.press('Space');
  await untilStep(page, 'consent');
}

// Start pressed and `n` keys typed, one at each key wait; resolves at the
// wait for key n + 1.
async function started(page, pid, n) {
  await atConsent(page, pid);
  await page.click('#begin');
  await typeKeys(page, 0, n);
}

async function typeKeys(page, from, to) {
  for (let i = from; i < to; ++i) {
    await keyWait(page, i);
    await page.keyboard.press(keyName(keys[i]));
  }
  await keyWait(page, to);
}

// Types the key script from key `from` on until the run has written its
// first result line; resolves with the key the run then waits for.
async function typeToLineOne(page, from) {
  for (let i = from;; ++i) {
    await keyWait(page, i);
    if (await page.evaluate(() => window.rsvpSession.collector.session.next > 1)) return i;
    await page.keyboard.press(keyName(keys[i]));
  }
}

// In the page: past frame `fromFrame` of the run's frame clock (the screen
// before the stream gone), a letter on the canvas, a green distractor or a
// red target.
function letterShown(fromFrame) {
  if (window.rsvpSession.page.frames.msc < fromFrame) return false;
  const canvas = document.getElementById('screen');
  const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  for (let i = 0; i < rgba.length; i += 4) {
    if (Math.abs(rgba[i] - rgba[i + 1]) > 100 && rgba[i + 2] < 50) return true;
  }
  return false;
}

// Two animation frames of the page: time for a key it was given to reach the run.
const twoFrames = (page) => page.evaluate(
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

function keyWait(page, n) {
  return page
      .waitForFunction(
          (k) => window.rsvpSession &&
              (!window.rsvpSession.running || window.rsvpSession.page.keyWaits > k),
          {polling: 5, timeout: 60000}, n)
      .catch(async () => {
        const at = await page.evaluate(() => JSON.stringify({
          step: document.body.dataset.step,
          waits: window.rsvpSession?.page.keyWaits,
          paused: window.rsvpSession?.page.paused,
          fullscreen: document.fullscreenElement !== null,
          visibility: document.visibilityState,
        }));
        throw new Error(`no wait for key ${n + 1}: ${at}`);
      });
}

// The run paused at a key wait (out of full screen): a key returns to it.
async function returnFromPause(page) {
  await page.waitForFunction(() => window.rsvpSession.page.paused, {polling: 20, timeout: 30000});
  await page.keyboard.press('Space');
  await page.waitForFunction(
      () => !window.rsvpSession.page.paused && document.fullscreenElement,
      {polling: 20, timeout: 30000});
}

function check(condition, what) {
  if (!condition) throw new Error(what);
}

// Each case of the participant's path: what it does and what must hold;
// `session` is the state the server must then have for the row's id (a list:
// of each of its sessions; null: no session opened).
const cases = [
  {
    name: 'consent',
    session: null,  // 1: no experimenter's field on a participant's page
    async run(page) {
      await page.goto(link('consent'));
      await page.waitForFunction(
          () => /space bar/.test(document.getElementById('message').textContent),
          {polling: 50, timeout: 30000});
      await screenshot(page, 'check');
      await page.keyboard.press('Space');
      await untilStep(page, 'consent');
      const shown = await page.evaluate(
          () => ({
            lab: [...document.querySelectorAll('.lab-only')]
                     .filter((e) => e.getClientRects().length > 0)
                     .length,
            consent: document.getElementById('consent').innerText,
            start: document.getElementById('begin').getClientRects().length > 0,
            withdraw: document.getElementById('withdraw').getClientRects().length > 0,
          }));
      check(shown.lab === 0, `${shown.lab} of the experimenter's fields are shown`);
      check(shown.consent === 'The test\'s consent.', `the consent shown is "${shown.consent}"`);
      check(shown.start && shown.withdraw, 'Start or Withdraw is not shown');
      // The experimenter's fields are text inputs, white boxes on the black page.
      const white = brightPixels(await screenshot(page, 'consent'), 255);
      check(white === 0, `${white} white pixels (an input box) on the consent page`);
    },
  },
  {
    name: 'phone',
    session: null,  // 6: a phone is told plainly, and sent back
    async run(page) {
      await page.emulate(puppeteer.KnownDevices['iPhone 13']);
      await page.goto(link('phone'));
      await untilStep(page, 'screened');
      check(
          /needs a computer .* with a keyboard/.test(await message(page)),
          `the phone was told: ${await message(page)}`);
      const view = await screenshot(page, 'phone');
      check(brightPixels(view, 150) > 0, 'nothing readable on the phone\'s page');
      const onward = await page.$eval('#onward', (a) => a.href);
      check(onward === 'https://example.org/screened-out', `the screened-out link is ${onward}`);
    },
  },
  {
    name: 'tab',
    session: null,  // 2: the same link in a second tab runs nothing
    async run(page, context) {
      await atConsent(page, 'tab');
      const second = await context.newPage();
      await second.goto(link('tab'));
      await untilStep(second, 'other-tab');
      check(
          /already open in another tab/.test(await message(second)),
          'the second tab did not say so');
      check(
          await second.evaluate(
              () => document.getElementById('begin').getClientRects().length === 0),
          'the second tab offers Start');
      await screenshot(second, 'other-tab');
    },
  },
  {
    name: 'withdraw-at-consent',
    session: null,  // withdrawing before Start uses no session
    async run(page) {
      await atConsent(page, 'withdraw-at-consent');
      await page.click('#withdraw');
      await untilStep(page, 'withdrawn');
    },
  },
  {
    name: 'start',
    session: 'running',  // 3: Start is disabled from the moment it is pressed
    async run(page) {
      await atConsent(page, 'start');
      const disabled = await page.evaluate(() => {
        const begin = document.getElementById('begin');
        begin.click();
        const now = begin.disabled;
        begin.click();
        return now;
      });
      check(disabled, 'Start was still enabled once pressed');
      await keyWait(page, 0);
      const runs = await page.evaluate(
          () => document.querySelectorAll('script[src="rsvp-browser.js"]').length);
      check(runs === 1, `${runs} runs started`);
    },
  },
  {
    name: 'hidden',
    session: ['not_run', 'running'],  // 2: a run that never ran gets no completion code
    async run(page, context) {
      await atConsent(page, 'hidden');
      await page.click('#begin');
      const other = await context.newPage();
      await other.bringToFront();
      await sleep(4000);
      await page.bringToFront();
      await untilStep(page, 'ended', 60000);
      check(
          /could not run.*try again/.test(await message(page)),
          `the page said: ${await message(page)}`);
      const closing =
          await page.evaluate(() => document.getElementById('closing').getClientRects().length);
      check(closing === 0, 'the closing text is shown');
      const code = await page.$eval('#onward', (a) => a.hidden);
      check(code, 'the completion link is offered');
      await screenshot(page, 'ended');
      // The session that did not run does not count: the link opens another.
      await page.close();
      const again = await context.newPage();
      await started(again, 'hidden', 0);
    },
  },
  {
    name: 'refused',
    // Of two profiles of one participant (one session allowed), both started
    // before either ran a trial, the second to write line 1 is refused: its
    // run stops at once, before another key, says why, and gives no code;
    // the server has nothing of it and marks it not run.
    session: ['not_run', 'running'],
    async run(page, context, browser) {
      const otherProfile = await browser.createBrowserContext();
      try {
        const first = await otherProfile.newPage();
        await atConsent(first, 'refused');
        await atConsent(page, 'refused');
        await first.click('#begin');
        await keyWait(first, 0);
        await page.click('#begin');
        await keyWait(page, 0);
        await typeToLineOne(first, 0);
        await first.evaluate(() => window.rsvpSession.collector.idle());
        const at = await typeToLineOne(page, 0);
        await untilStep(page, 'ended', 10000);
        check(
            /has stopped.*started all the sessions it may.*No completion code/.test(
                await message(page)),
            `the page said: ${await message(page)}`);
        const shown = await page.evaluate(
            () => ({
              running: window.rsvpSession.running,
              stage: getComputedStyle(document.getElementById('stage')).display,
              closing: document.getElementById('closing').getClientRects().length,
              onward: document.getElementById('onward').hidden,
            }));
        check(
            !shown.running && shown.stage === 'none',
            `the run is still shown: ${JSON.stringify(shown)}`);
        check(
            shown.closing === 0 && shown.onward,
            'the closing text or the completion link is shown');
        await page.waitForFunction(() => document.fullscreenElement === null, {timeout: 10000})
            .catch(() => check(false, 'the page stayed in full screen'));
        check(
            brightPixels(await screenshot(page, 'refused'), 150) > 0, 'the refusal shows no text');
        // The keys of the next trial reach nothing: no key wait passes, no line is written.
        for (let i = at; i < at + 8; ++i) {
          await page.keyboard.press(keyName(keys[i]));
          await twoFrames(page);
        }
        const after = await page.evaluate(
            async () => ({
              waits: window.rsvpSession.page.keyWaits,
              lines: (await window.rsvpKeptText(window.rsvpSession.session)).split('\n').length - 1,
            }));
        check(
            after.waits === at + 1 && after.lines === 1,
            `the run went on: ${JSON.stringify(after)}`);
        // The server was told the refused session did not run.
        await page.waitForFunction(async () => {
          const {Collector} = await import('./collect.js');
          return (await Collector.kept(location.search, 'refused')) === undefined;
        }, {polling: 100, timeout: 30000});
      } finally {
        await otherProfile.close();
      }
    },
  },
  {
    name: 'keys',
    session: 'running',  // 2: "@" is an answer online, as the native run without the keys
    async run(page) {
      await started(page, 'keys', 41);
      check(await page.evaluate(() => window.rsvpSession.running), 'the run ended at "@"');
      const kept = await page.evaluate(() => window.rsvpKeptText(window.rsvpSession.session));
      check(
          kept === fs_native,
          'the lines differ from the native run\'s without the experimenter\'s keys');
    },
  },
  {
    name: 'zoom',
    session: 'running',  // 4: a zoom mid-session refits the canvas
    async run(page) {
      await started(page, 'zoom', 5);
      const cdp = await page.createCDPSession();
      await cdp.send(
          'Emulation.setDeviceMetricsOverride',
          {width: 533, height: 400, deviceScaleFactor: 1.5, mobile: false});
      await page.waitForFunction(() => window.rsvpSession.layout.some((l) => l.what === 'resize'));
      await typeKeys(page, 5, 7);
      const fit = await page.evaluate(() => {
        const r = document.getElementById('screen').getBoundingClientRect();
        return {
          r: [r.left, r.top, r.right, r.bottom],
          w: innerWidth,
          h: innerHeight,
          paused: window.rsvpSession.page.paused
        };
      });
      check(!fit.paused, 'the run paused at the zoom');
      const [l, t, r, b] = fit.r;
      check(
          l >= 0 && t >= 0 && r <= fit.w && b <= fit.h,
          `the canvas at ${fit.r} outside ${fit.w}×${fit.h}`);
      const view = await screenshot(page, 'zoom');
      check(brightPixels(view, 150) > 0, 'the screen after the zoom shows nothing');
    },
  },
  {
    name: 'hidden-stream',
    session: 'running',  // 5: a tab hidden mid-stream marks its trial; a zoom is in the record
    async run(page, context) {
      // Key 12 (a Return) starts the first practice block's first stream.
      // Once a letter is on the canvas the tab is frozen, as a browser
      // freezes a background tab, and sent behind another: headless
      // Chromium goes on giving a hidden tab its frames, a frozen one none,
      // so the letter stays on the screen until the tab is woken and shown
      // again 3 s later. Hidden, it left full screen, so the run pauses at
      // its next key wait, the response prompt, until a key returns.
      const other = await context.newPage();
      await page.bringToFront();
      await started(page, 'hidden-stream', firstStreamKey);
      const lifecycle = await page.createCDPSession();
      const pressedAt = await page.evaluate(() => window.rsvpSession.page.frames.msc);
      await page.keyboard.press(keyName(keys[firstStreamKey]));
      await page.waitForFunction(letterShown, {polling: 'raf', timeout: 30000}, pressedAt + 30);
      await lifecycle.send('Page.setWebLifecycleState', {state: 'frozen'});
      await other.bringToFront();
      await sleep(3000);
      await lifecycle.send('Page.setWebLifecycleState', {state: 'active'});
      await page.bringToFront();
      await keyWait(page, firstStreamKey + 1);
      await returnFromPause(page);
      await typeKeys(page, firstStreamKey + 1, firstStreamKey + 8);
      const cdp = await page.createCDPSession();
      await cdp.send(
          'Emulation.setDeviceMetricsOverride',
          {width: 533, height: 400, deviceScaleFactor: 1.5, mobile: false});
      await page.waitForFunction(() => window.rsvpSession.layout.some((l) => l.what === 'resize'));
      // To the first block's end, whose record goes to the server.
      await typeKeys(page, firstStreamKey + 8, firstBlockKeys);
      await page.evaluate(() => window.rsvpSession.collector.idle());
      check(await page.evaluate(() => window.rsvpSession.running), 'the run ended');
    },
  },
  {
    name: 'full-screen',
    session: 'running',  // leaving full screen pauses at the next key wait
    async run(page) {
      await started(page, 'full-screen', 2);
      await page.evaluate(() => document.exitFullscreen());
      await page.keyboard.press(keyName(keys[2]));
      await page.waitForFunction(
          () => window.rsvpSession.page.paused, {polling: 20, timeout: 30000});
      const waits = await page.evaluate(() => window.rsvpSession.page.keyWaits);
      const view = await screenshot(page, 'paused');
      check(brightPixels(view, 150) > 0, 'the pause shows no text');
      await page.keyboard.press('Space');
      await page.waitForFunction(
          () => !window.rsvpSession.page.paused && document.fullscreenElement,
          {polling: 20, timeout: 30000});
      check(
          await page.evaluate(() => window.rsvpSession.page.keyWaits) === waits,
          'the key that ended the pause reached the run');
      await typeKeys(page, 3, 4);
    },
  },
  {
    name: 'withdraw',
    session: 'withdrawn',  // a visible way to withdraw mid-session
    async run(page) {
      await started(page, 'withdraw', 2);
      await page.evaluate(() => document.exitFullscreen());
      await page.keyboard.press(keyName(keys[2]));
      await page.waitForFunction(
          () => window.rsvpSession.page.paused, {polling: 20, timeout: 30000});
      await page.click('#withdraw-paused');
      await untilStep(page, 'withdrawn');
      await screenshot(page, 'withdrawn');
    },
  },
];

let fs_native = '';
// Of the example answers' keys (from 0): the one that starts the first
// practice block's first stream, and how many end that block (its counter
// line written at the wait for the next).
const firstStreamKey = 11;
const firstBlockKeys = 74;

async function main() {
  fs_native = fs.readFileSync(nativeNoKeys, 'utf8');
  fs.mkdirSync(out, {recursive: true});
  const only = process.env.RSVP_TEST_ROWS ? process.env.RSVP_TEST_ROWS.split(',') : null;
  const browser = await launchChromium([]);
  const sessions = {};
  try {
    for (const c of cases) {
      if (only && !only.includes(c.name)) continue;
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      page.on('pageerror', (e) => {
        if (!String(e.message).includes('ExitStatus'))
          console.error(`${c.name}: page error: ${e.message}`);
      });
      try {
        await c.run(page, context, browser);
      } catch (e) {
        throw new Error(`${c.name}: ${e.message}`);
      } finally {
        await context.close();
      }
      sessions[c.name] = c.session;
      console.log(`ok: ${c.name}`);
    }
  } finally {
    await browser.close();
  }
  fs.writeFileSync(path.join(out, 'sessions.json'), JSON.stringify(sessions));
}

main().catch((e) => {
  console.error(`FAIL: ${e.message}`);
  process.exit(1);
});
