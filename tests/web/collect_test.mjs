// node --test collect_test.mjs: the page's sender (src/web/collect.js) under
// Node, with a stand-in IndexedDB (fake_indexeddb.mjs), a stand-in server
// (fetch) and a clock and timers the test moves (node:test's mock timers):
// what is resent, in which order, after how long, when idle() resolves, and
// what a reload at any moment leaves.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {afterEach, beforeEach, mock, test} from 'node:test';

import {FakeIndexedDB} from './fake_indexeddb.mjs';

// RSVP_COLLECT_JS: another copy of it (a hand-made fault, to see a test fail).
const source = readFileSync(
    process.env.RSVP_COLLECT_JS ?? new URL('../../src/web/collect.js', import.meta.url), 'utf8');
// A fresh module each time, as a reloaded page loads it.
const loadModule = () =>
    import(`data:text/javascript,${encodeURIComponent(source)}//${Math.random()}`);
const load = async () => (await loadModule()).Collector;

const search = '?study=TOKEN&code=p1';
const openAnswer = {
  session: '0123456789abcdef0123456789abcdef',
  token: 'w',
  list: 'L',
  consent: '',
  closing: ''
};

// The stand-in server: each request is recorded, and answered by `answer`
// (a status, an object {status, headers}, an Error to throw, or a promise
// of one of them).
class Server {
  constructor() {
    this.requests = [];
    this.answer = () => 201;
  }
  async fetch(path, init) {
    const request = {path, method: init.method, body: init.body};
    this.requests.push(request);
    if (path === '/api/open') return new Response(JSON.stringify(openAnswer), {status: 201});
    let a = await this.answer(request);
    if (a instanceof Error) throw a;
    if (typeof a === 'number') a = {status: a};
    return new Response(
        a.status === 204 ? null : 'ok', {status: a.status, headers: a.headers ?? {}});
  }
  lines() {
    return this.requests.filter((r) => r.path.includes('/lines/'))
        .map((r) => Number(r.path.split('/').pop()));
  }
}

let idb;
let server;
beforeEach(() => {
  mock.timers.enable({apis: ['setTimeout', 'Date'], now: 1_700_000_000_000});
  idb = new FakeIndexedDB();
  server = new Server();
  globalThis.indexedDB = idb;
  globalThis.fetch = (path, init) => server.fetch(path, init);
  mock.method(console, 'error', () => {});
});
afterEach(() => {
  mock.timers.reset();
  mock.restoreAll();
});

// Lets every promise and stand-in callback that can run, run (the mock
// timers do not move).
async function settle() {
  for (let i = 0; i < 50; ++i) await new Promise((resolve) => setImmediate(resolve));
}

async function advance(ms) {
  await settle();
  mock.timers.tick(ms);
  await settle();
}

const outbox = () => idb.rows('rsvp-collect', 'outbox');

test(
    'a 5xx answer or a failed connection is no acknowledgement: the line is sent again',
    async () => {
      const rows = [
        {what: '503', first: {status: 503}},
        {what: '500', first: {status: 500}},
        {what: 'failed fetch', first: new TypeError('Failed to fetch')},
        {what: '429', first: {status: 429}},
      ];
      for (const row of rows) {
        server = new Server();
        idb = new FakeIndexedDB();
        globalThis.indexedDB = idb;
        let n = 0;
        server.answer = () => (n++ === 0 ? row.first : 201);
        const Collector = await load();
        const c = await Collector.open(search);
        c.line('1 a\n');
        await settle();
        assert.deepEqual(server.lines(), [1], row.what);
        assert.equal(outbox().length, 1, `${row.what}: the line left the outbox unacknowledged`);
        await advance(1000);
        assert.deepEqual(server.lines(), [1, 1], `${row.what}: not sent again`);
        assert.equal(outbox().length, 0, row.what);
      }
    });

test('a 4xx answer is final: the line is not sent again and the refusal is told', async () => {
  server.answer = () => 409;
  const Collector = await load();
  const c = await Collector.open(search);
  const refusals = [];
  c.onrefused = (reason, item) => refusals.push(item);
  c.line('1 a\n');
  await advance(60_000);
  assert.deepEqual(server.lines(), [1]);
  assert.deepEqual(refusals, [{kind: 'line', number: 1}], 'the refusal names the line refused');
  assert.equal(outbox().length, 0);
});

test('items kept in the same millisecond keep their order and are all sent', async () => {
  const Collector = await load();
  const c = await Collector.open(search);
  for (let i = 1; i <= 5; ++i) c.line(`${i} x\n`);
  c.record('{"format":1}');
  await c.idle();
  assert.deepEqual(server.lines(), [1, 2, 3, 4, 5]);
  assert.equal(server.requests.at(-1).method, 'PUT', 'the record after the lines');
});

test('Retry-After is waited in seconds', async () => {
  let n = 0;
  server.answer = () => (n++ === 0 ? {status: 503, headers: {'Retry-After': '7'}} : 201);
  const Collector = await load();
  const c = await Collector.open(search);
  c.line('1 a\n');
  await advance(6999);
  assert.deepEqual(server.lines(), [1], 'sent again before the 7 s');
  await advance(1);
  assert.deepEqual(server.lines(), [1, 1]);
});

test('idle() waits for an item kept while another was being sent', async () => {
  const answers = [];
  server.answer = () => new Promise((resolve) => answers.push(resolve));
  const Collector = await load();
  const c = await Collector.open(search);
  c.line('1 a\n');
  await settle();
  assert.equal(answers.length, 1, 'line 1 is being sent');
  c.line('2 b\n');
  let idle = false;
  c.idle().then(() => {
    idle = true;
  });
  answers[0](201);
  await settle();
  assert.equal(idle, false, 'idle with line 2 unsent');
  assert.equal(answers.length, 2, 'line 2 is being sent');
  answers[1](201);
  await settle();
  assert.equal(idle, true);
  assert.deepEqual(server.lines(), [1, 2]);
});

test('idle() waits for an item whose keeping ends after the outbox was seen empty', async () => {
  const rows = [
    {what: 'the item kept after the last look', held: (tx) => tx.names.includes('sessions')},
    {
      what: 'the last look ends after the item is kept',
      held: (tx) => tx.names.length === 1 && tx.names[0] === 'outbox' && tx.mode === 'readonly'
    },
  ];
  for (const row of rows) {
    idb = new FakeIndexedDB();
    globalThis.indexedDB = idb;
    server = new Server();
    const answers = [];
    server.answer = () => new Promise((resolve) => answers.push(resolve));
    const c = await (await load()).open(search);
    c.line('1 a\n');
    await settle();
    const release = idb.hold(row.held);
    answers[0](201);
    await settle();
    c.line('2 b\n');
    let idle = false;
    c.idle().then(() => {
      idle = true;
    });
    await settle();
    release();
    await settle();
    assert.equal(idle, false, `${row.what}: idle with line 2 unsent`);
    assert.equal(answers.length, 2, `${row.what}: line 2 is not being sent`);
    answers[1](201);
    await settle();
    assert.equal(idle, true, row.what);
    assert.deepEqual(server.lines(), [1, 2], row.what);
  }
});

test('a reload at any moment after a line resumes with neither a gap nor a repeat', async () => {
  for (let commits = 0; commits < 8; ++commits) {
    idb = new FakeIndexedDB();
    globalThis.indexedDB = idb;
    server = new Server();
    server.answer = () => new TypeError('offline');  // nothing acknowledged
    const first = await (await load()).open(search);
    idb.die(commits);
    first.line('1 a\n');
    await settle();
    idb.reload();
    const c = await (await load()).open(search);
    await c.line('2 b\n');
    const numbers = outbox().filter((i) => i.kind === 'line').map((i) => i.number).sort();
    const kept = numbers.length === 2 ? [1, 2] : [1];
    assert.deepEqual(numbers, kept, `a reload after ${commits} commits kept lines ${numbers}`);
  }
});

test('an open that fails to connect, or gets a 5xx, is tried again', async () => {
  let n = 0;
  globalThis.fetch = async (path) => {
    server.requests.push({path});
    if (n++ < 2) {
      if (n === 1) throw new TypeError('Failed to fetch');
      return new Response('busy', {status: 503, headers: {'Retry-After': '2'}});
    }
    return new Response(JSON.stringify(openAnswer), {status: 201});
  };
  const Collector = await load();
  let opened = null;
  Collector.open(search).then((c) => {
    opened = c;
  });
  await advance(999);
  assert.equal(server.requests.length, 1);
  await advance(1);
  assert.equal(server.requests.length, 2, 'not tried again after the failed connection');
  await advance(1999);
  assert.equal(opened, null);
  await advance(1);
  assert.equal(server.requests.length, 3, 'not tried again after its Retry-After');
  assert.equal(opened?.session.session, openAnswer.session);
});

test('an open the server refuses (4xx) is not tried again', async () => {
  globalThis.fetch = async (path) => {
    server.requests.push({path});
    return new Response('this is not a link of this study', {status: 403});
  };
  const Collector = await load();
  await assert.rejects(Collector.open(search), /not a link of this study/);
  await advance(60_000);
  assert.equal(server.requests.length, 1);
});

test(
    'the page\'s writes are kept in order beside the outbox, and a reload keeps them', async () => {
      const page = await loadModule();
      const c = await page.Collector.open(search);
      page.keepWrite('run 1', '/session/results.txt', '1 a\n');
      c.line('1 a\n');
      page.keepWrite('run 1', '/session/results.txt', '2 b\n');
      assert.deepEqual((await page.keptWrites()).map((w) => w.text), ['1 a\n', '2 b\n']);
      idb.reload();
      const again = await loadModule();
      again.keepWrite('run 2', '/session/results.txt', '1 c\n');
      assert.deepEqual(
          (await again.keptWrites()).map((w) => `${w.session}: ${w.text}`),
          ['run 1: 1 a\n', 'run 1: 2 b\n', 'run 2: 1 c\n']);
    });

test(
    'a database of the sender alone (version 1) keeps its unsent lines and sends them',
    async () => {
      // What a page of version 1 left: the session after its line 1, and line 1
      // unsent.
      await new Promise((resolve) => {
        const open = idb.open('rsvp-collect', 1);
        open.onupgradeneeded = () => {
          open.result.createObjectStore('sessions');
          open.result.createObjectStore('outbox', {keyPath: 'seq'});
        };
        open.onsuccess = () => {
          const tx = open.result.transaction(['sessions', 'outbox'], 'readwrite');
          tx.objectStore('sessions').put({...openAnswer, next: 2}, 'TOKEN p1');
          tx.objectStore('outbox').put({
            kind: 'line',
            number: 1,
            body: '1 a\n',
            seq: 1,
            session: openAnswer.session,
            token: 'w'
          });
          tx.oncomplete = resolve;
        };
      });
      const page = await loadModule();
      const c = await page.Collector.open(search);
      await page.keepWrite('run', '/session/results.txt', '2 b\n');
      await c.line('2 b\n');
      await c.idle();
      assert.deepEqual(server.lines(), [1, 2]);
      assert.equal(
          server.requests.filter((r) => r.path === '/api/open').length, 0,
          'the session kept before the update was opened again');
      assert.deepEqual((await page.keptWrites()).map((w) => w.text), ['2 b\n']);
    });
