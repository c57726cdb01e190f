// node dashboard_browser.js SITE ADMIN STUDY KEYS CLOSED OUT: the experimenter's
// dashboard of rsvp serve at SITE (http://127.0.0.1:PORT/) in headless
// Chromium, with a participant's page in a second browser context. Logs in
// with the admin token ADMIN typed and Enter; while the participant's page
// (the link with the study token STUDY) runs with the key script KEYS, the
// session's line count in the dashboard must rise; then closes the study
// from the keyboard (a new link must show the study's text CLOSED), makes a
// preview link and runs it while the study is closed (its row marked
// preview), opens the study again; changes without the CSRF token or from
// another origin must be refused, and the study's, the preview link's and
// the participant's tokens must not log in; then downloads the export
// (OUT/export.zip). The preview link's token goes to OUT/preview-token (the
// caller checks that the server printed it nowhere). Screenshots of the
// dashboard go to OUT/dashboard-*.png. Exits 1 at the first thing amiss.
'use strict';
const fs = require('fs');
const path = require('path');
const {keepTimers, launchChromium} = require('./chromium.js');
const {atKeyWait, keyName} = require('./keys.js');

// Runs the participant's session to its end and until the server has every line.
async function participant(page, link, keys) {
  await page.goto(link);
  // The device check's last step: a key typed.
  await page.waitForFunction(
      () => /space bar/.test(document.getElementById('message').textContent) ||
          document.body.dataset.step !== 'checking',
      {polling: 50, timeout: 30000});
  if (await page.evaluate(() => document.body.dataset.step === 'checking')) {
    await page.keyboard.press('Space');
  }
  await page.waitForFunction(() => !document.getElementById('begin').disabled, {timeout: 30000});
  await page.click('#begin');
  for (let i = 0; i < keys.length; ++i) {
    if (!(await atKeyWait(page, i))) break;
    await page.keyboard.press(keyName(keys[i]));
  }
  await page.waitForFunction(() => !window.rsvpSession.running, {polling: 50, timeout: 0});
  await page.waitForFunction(() => window.rsvpSession.collected, {polling: 50, timeout: 0});
}

// The session {session, token} the page at `page` is given when it opens its link.
function sessionOpened(page) {
  return new Promise((resolve) => {
    page.on('response', async (r) => {
      if (r.url().endsWith('/api/open') && r.status() === 201) resolve(await r.json());
    });
  });
}

// The dashboard's rows as shown: their cells' texts.
async function rowsShown(page) {
  return page.evaluate(
      () => [...document.querySelectorAll('#sessions tbody tr')].map(
          (tr) => [...tr.children].map((td) => td.textContent)));
}

// Whether the study takes new sessions, as the dashboard's API says now.
async function accepting(board) {
  return board.evaluate(async () => {
    const res = await fetch('/admin/api/study', {credentials: 'same-origin', cache: 'no-store'});
    return (await res.json()).accepting;
  });
}

// Requests to close the study that must be refused, each from the page its
// row names; the study must still be open after each.
async function refusedChanges(browser, board, site) {
  const csrf = await board.evaluate(async () => {
    const res = await fetch('/admin/api/study', {credentials: 'same-origin'});
    return (await res.json()).csrf;
  });
  const close = JSON.stringify({open: false});
  // The dashboard's own page, with its cookie, asking as the rows say.
  const sameOrigin = (headers) => board.evaluate(async (headers, body) => {
    const res = await fetch(
        '/admin/api/accepting', {method: 'POST', credentials: 'same-origin', headers, body});
    return res.status;
  }, headers, close);
  // A page of another origin (the server named localhost: another site to
  // the browser), sending the dashboard's cookie if the browser would; as
  // another site's page it is under no CSP of this site's.
  const elsewhere = await browser.newPage();
  await elsewhere.setBypassCSP(true);
  await elsewhere.goto(site.replace('127.0.0.1', 'localhost') + 'admin/');
  const crossOrigin = (mode, headers) => elsewhere.evaluate(async (url, mode, headers, body) => {
    try {
      const res = await fetch(url, {method: 'POST', mode, credentials: 'include', headers, body});
      return res.type === 'opaque' ? 'opaque' : res.status;
    } catch (e) {
      return 'blocked';
    }
  }, `${site}admin/api/accepting`, mode, headers, close);
  // The dashboard's page, its cookie and CSRF token, with another Origin:
  // the server's own check, whatever the browser would have sent.
  const forged = async () => {
    const forge = (req) => req.continue(
        req.url().endsWith('/admin/api/accepting') ?
            {headers: {...req.headers(), origin: 'https://elsewhere.example'}} :
            {});
    board.on('request', forge);
    await board.setRequestInterception(true);
    try {
      return await sameOrigin({'Content-Type': 'application/json', 'X-CSRF-Token': csrf});
    } finally {
      await board.setRequestInterception(false);
      board.off('request', forge);
    }
  };
  const json = {'Content-Type': 'application/json'};
  const rows = [
    ['without the CSRF token', () => sameOrigin(json), [403]],
    ['with a wrong CSRF token', () => sameOrigin({...json, 'X-CSRF-Token': csrf + '0'}), [403]],
    ['with the CSRF token but another Origin', forged, [403]],
    // Sent, but its answer withheld from the other site (the site's
    // Cross-Origin-Resource-Policy): what counts is that nothing changed.
    [
      'a form of another site (no CSRF header can be sent)',
      () => crossOrigin('no-cors', {'Content-Type': 'text/plain'}), ['opaque', 'blocked']
    ],
    [
      'a script of another site with the CSRF token',
      () => crossOrigin('cors', {...json, 'X-CSRF-Token': csrf}), ['blocked', 403]
    ],
  ];
  for (const [what, ask, expected] of rows) {
    const got = await ask();
    if (!expected.includes(got)) throw new Error(`a change ${what} was answered ${got}`);
    if (!(await accepting(board))) throw new Error(`a change ${what} closed the study`);
  }
  await elsewhere.close();
  return rows.length;
}

// Logging in with each token that is not the admin token, in a browser of
// its own: refused, the dashboard not shown, its API closed to it.
async function refusedLogins(browser, site, tokens) {
  const stranger = await browser.createBrowserContext();
  const page = await stranger.newPage();
  await page.goto(`${site}admin/`);
  await page.waitForSelector('#token', {visible: true});
  for (const [what, token] of tokens) {
    await page.focus('#token');
    await page.keyboard.type(token);
    await page.keyboard.press('Enter');
    await page.waitForFunction(
        () => document.getElementById('login-problem').textContent !== '', {timeout: 10000});
    const shown =
        await page.evaluate(() => ({
                              problem: document.getElementById('login-problem').textContent,
                              board: !document.getElementById('board').hidden,
                            }));
    const api = await page.evaluate(async (token) => {
      const res = await fetch('/admin/api/study', {headers: {Authorization: `Bearer ${token}`}});
      return res.status;
    }, token);
    if (shown.board || api !== 401 || !/not the admin token/.test(shown.problem)) {
      throw new Error(`${what} opened the dashboard: ${JSON.stringify(shown)}, API ${api}`);
    }
    await page.evaluate(() => {
      document.getElementById('login-problem').textContent = '';
    });
  }
  await stranger.close();
}

// The line counts of the dashboard's first session row, as shown.
async function linesShown(page) {
  return page.evaluate(() => {
    const row = document.querySelector('#sessions tbody tr');
    return row ? parseInt(row.children[4].textContent, 10) : 0;
  });
}

async function main() {
  const [site, admin, study, keysPath, closed, out] = process.argv.slice(2);
  const keys = fs.readFileSync(keysPath);
  fs.mkdirSync(out, {recursive: true});
  const browser = await launchChromium(keepTimers);
  try {
    const board = await browser.newPage();
    await board.setViewport({width: 1280, height: 720});
    board.on('pageerror', (e) => console.error(`dashboard error: ${e.message}`));
    await board.goto(`${site}admin/`);
    await board.waitForSelector('#token', {visible: true});
    await board.screenshot({path: path.join(out, 'dashboard-login.png')});
    await board.focus('#token');
    await board.keyboard.type(admin);
    await board.keyboard.press('Enter');
    await board.waitForSelector('#board', {visible: true, timeout: 10000});

    const other = await browser.createBrowserContext();
    const page = await other.newPage();
    page.on('pageerror', (e) => {
      if (!String(e.message).includes('ExitStatus')) console.error(`page error: ${e.message}`);
    });
    const opened = sessionOpened(page);
    let done = false;
    const run =
        participant(page, `${site}index.html?study=${study}&code=web-1&time_of_day=86400`, keys)
            .finally(() => {
              done = true;
            });
    const seen = [];
    let shot = false;
    while (!done) {
      const n = await linesShown(board);
      if (n > 0 && n !== seen[seen.length - 1]) seen.push(n);
      if (!shot && n > 0) {
        await board.screenshot({path: path.join(out, 'dashboard-running.png')});
        shot = true;
      }
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    await run;
    await board.waitForFunction(
        () => document.querySelector('#sessions tbody tr').children[3].textContent === 'ended' ||
            document.querySelector('#sessions tbody tr').children[3].textContent === 'complete',
        {timeout: 10000});
    seen.push(await linesShown(board));
    const rising = seen.filter((n, i) => i === 0 || n > seen[i - 1]);
    if (new Set(rising).size < 2) {
      throw new Error(`the dashboard's line count did not rise while the session ran: ${seen}`);
    }

    // Closed from the keyboard: the toggle focused and Enter.
    await board.focus('#toggle');
    await board.keyboard.press('Enter');
    await board.waitForFunction(
        () => document.getElementById('accepting').textContent === 'closed', {timeout: 10000});
    await board.screenshot({path: path.join(out, 'dashboard-closed.png')});
    const refused = await other.newPage();
    await refused.goto(`${site}index.html?study=${study}&code=web-2`);
    await refused
        .waitForFunction(
            (text) => document.getElementById('status').textContent.includes(text),
            {timeout: 30000}, closed)
        .catch(async () => {
          const status =
              await refused.evaluate(() => document.getElementById('status').textContent);
          throw new Error(`a new link on the closed study showed: ${status}`);
        });
    // A preview link, made from the keyboard, runs while the study is closed.
    await board.focus('#preview');
    await board.keyboard.press('Enter');
    await board.waitForSelector('#preview-link', {visible: true, timeout: 10000});
    await board.waitForFunction(
        () => document.getElementById('preview-links').children.length === 1, {timeout: 10000});
    const link = await board.evaluate(() => document.getElementById('preview-link').href);
    const previewToken = new URL(link).searchParams.get('study');
    fs.writeFileSync(path.join(out, 'preview-token'), previewToken);
    const tester = await browser.createBrowserContext();
    await participant(await tester.newPage(), `${link}&time_of_day=86400`, keys);
    await board
        .waitForFunction(
            () => {
              const rows = [...document.querySelectorAll('#sessions tbody tr')];
              return rows.length === 2 &&
                  /^(ended|complete) \(preview\)$/.test(rows[1].children[3].textContent);
            },
            {timeout: 10000})
        .catch(async () => {
          throw new Error(`no preview row: ${JSON.stringify(await rowsShown(board))}`);
        });
    await board.screenshot({path: path.join(out, 'dashboard-preview.png'), fullPage: true});
    await tester.close();

    await board.focus('#toggle');
    await board.keyboard.press('Enter');
    await board.waitForFunction(
        () => document.getElementById('accepting').textContent === 'open', {timeout: 10000});

    const changes = await refusedChanges(browser, board, site);
    const participantToken = (await opened).token;
    await refusedLogins(browser, site, [
      ['the study\'s token', study], ['the preview link\'s token', previewToken],
      ['the participant\'s write token', participantToken]
    ]);

    // The download, as the link fetches it with the login's cookie.
    const zip = await board.evaluate(async () => {
      const res = await fetch(document.getElementById('export').href, {credentials: 'same-origin'});
      if (!res.ok) return null;
      const bytes = new Uint8Array(await res.arrayBuffer());
      let text = '';
      for (const b of bytes) text += String.fromCharCode(b);
      return btoa(text);
    });
    if (zip === null) throw new Error('the export could not be downloaded');
    fs.writeFileSync(path.join(out, 'export.zip'), Buffer.from(zip, 'base64'));
    console.log(
        `lines shown as the session ran: ${seen.join(' ')}; ` +
        `${changes} changes refused, 3 tokens refused at the login`);
  } finally {
    await browser.close();
  }
}

main().catch((e) => {
  console.error(`FAIL: ${e.message}`);
  process.exit(1);
});
