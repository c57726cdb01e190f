// rsvp collect: sends a session's result lines and session records to
// `rsvp serve` (docs/serve.md), as the page writes them. Every line and
// record is kept in IndexedDB until the server has acknowledged it, and
// sent again with backoff after a lost connection, a 503 or a reload; the
// server stores a line sent twice only once. Self-contained, no imports.
// It holds the page's one IndexedDB database: the page keeps its own copy of
// every result file's writes there too (keepWrite, keptWrites), for the lab
// page to offer after a reload.
//
//   import { Collector } from "./collect.js";
//   const c = await Collector.open();      // from ?study=TOKEN&code=CODE, or the session kept
//   await Collector.kept()                  // the session kept for this link, if any
//   c.session.list                          // the trial list to run; .consent, .closing,
//                                           // .texts (a texts file; with ?lang= that language)
//   c.line(text);                           // each result line as it is written (with its "\n")
//   c.record(json);                         // the session record, each time a native run writes it
//   await c.idle();                         // resolves once everything is acknowledged
//   await c.withdraw();                     // the participant withdrew
//   await c.notRun();                       // the run stopped before its first line
//   c.onrefused = (reason, item) => { ... }; // a request the server refused for good (4xx);
//                                           // item.kind ('line', 'record', …), item.number
//
//   import { keepWrite, keptWrites } from "./collect.js";
//   keepWrite(session, file, text);         // each write of a result file, as it is made
//   await keptWrites();                     // every one kept: [{session, file, text}], in order

// Version 1 had the sender's stores alone; version 2 adds the page's writes
// to them, so that a page of version 1 that holds unsent lines still sends
// them after an update.
const DB_NAME = 'rsvp-collect';
const DB_VERSION = 2;
const STORES = {
  sessions: {},                   // the session of each link, by Collector.keyOf
  outbox: {keyPath: 'seq'},       // what is still to be sent, in the order of seq
  writes: {autoIncrement: true},  // every write of a result file, for good
};
const FIRST_DELAY_MS = 1000;
const LONGEST_DELAY_MS = 30000;

// One transaction on the stores named (one name, or a list: then `action`
// gets each store in the list's order); resolves with the result of the
// request `action` returns, once the transaction has committed.
function request(stores, mode, action) {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open(DB_NAME, DB_VERSION);
    open.onupgradeneeded = () => {
      for (const [name, options] of Object.entries(STORES)) {
        if (!open.result.objectStoreNames.contains(name)) {
          open.result.createObjectStore(name, options);
        }
      }
    };
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const names = [].concat(stores);
      const tx = open.result.transaction(names, mode);
      const r = action(...names.map((name) => tx.objectStore(name)));
      tx.oncomplete = () => {
        open.result.close();
        resolve(r && r.result);
      };
      tx.onerror = () => {
        open.result.close();
        reject(tx.error);
      };
    };
  });
}

// How long to wait before asking again: the answer's Retry-After (seconds)
// when it gives one, else the backoff's delay.
function waitAfter(r, delayMs) {
  const after = r && Number(r.headers.get('Retry-After'));
  return after > 0 ? after * 1000 : delayMs;
}

// The page's writes, kept one after another in the order they were made.
let writesKept = Promise.resolve();

// Keeps one write of `file` (its text) of the run `session` (the page's name
// of the run); resolves once it is in IndexedDB.
export function keepWrite(session, file, text) {
  const kept =
      writesKept.then(() => request('writes', 'readwrite', (s) => s.add({session, file, text})));
  writesKept = kept.catch((e) => console.error('rsvp collect:', e));
  return kept;
}

// Every write kept, of every run, in the order they were made (after those
// still being kept).
export async function keptWrites() {
  await writesKept;
  return request('writes', 'readonly', (s) => s.getAll());
}

export class Collector {
  // The key a link's session is kept under: the study and the participant.
  static keyOf(search, participant) {
    const params = new URLSearchParams(search);
    return `${params.get('study')} ${params.get('code') || participant || ''}`;
  }

  // The session kept for this link (after a reload), or undefined.
  static kept(search = location.search, participant = '') {
    return request('sessions', 'readonly', (s) => s.get(Collector.keyOf(search, participant)));
  }

  // Opens the session of this page's link, or resumes the one kept for it.
  // `participant` is the participant's code when the link has no code= (a
  // recruitment platform's id of the participant); `ids` the platform's
  // further ids of the link (its study and session ids), kept with the session.
  // An open that fails to connect, or that the server cannot take now (5xx,
  // 429), is tried again with backoff, as lines are.
  static async open(search = location.search, {participant = '', ids = {}} = {}) {
    const params = new URLSearchParams(search);
    const study = params.get('study');
    const code = params.get('code') || participant;
    const key = Collector.keyOf(search, participant);
    let session = await request('sessions', 'readonly', (s) => s.get(key));
    if (!session) {
      const body = {study};
      if (code) body.participant = code;
      if (Object.keys(ids).length > 0) body.ids = ids;
      // The study's texts in this language, when it has them.
      const language = params.get('lang');
      if (language) body.language = language;
      const r = await Collector.retried(() => fetch('/api/open', {
                                          method: 'POST',
                                          body: JSON.stringify(body),
                                          headers: {'Content-Type': 'application/json'}
                                        }));
      if (r.status !== 201) throw new Error((await r.text()).trim());
      session = await r.json();
      session.next = 1;
      await request('sessions', 'readwrite', (s) => s.put(session, key));
    }
    const c = new Collector(session, key);
    // After the outbox's last item even when the clock reads earlier than
    // when it was kept (a reload within a millisecond, a clock set back).
    const kept = await request('outbox', 'readonly', (s) => s.getAll());
    c.lastSeq = Math.max(c.lastSeq, ...kept.map((item) => item.seq));
    c.pump();
    return c;
  }

  // The answer of `ask()`, asked again after a failed connection, a 5xx or
  // a 429 (after its Retry-After, in seconds, or the backoff's delay).
  static async retried(ask) {
    let delay = FIRST_DELAY_MS;
    for (;;) {
      let r = null;
      try {
        r = await ask();
      } catch (e) {
        r = null;
      }
      if (r && !(r.status >= 500 || r.status === 429)) return r;
      await Collector.wait(waitAfter(r, delay));
      delay = Math.min(delay * 2, LONGEST_DELAY_MS);
    }
  }

  static wait(ms) {
    return new Promise((ok) => setTimeout(ok, ms));
  }

  constructor(session, key) {
    this.session = session;
    this.key = key;
    this.delay = FIRST_DELAY_MS;
    this.sending = false;
    this.waiters = [];
    // The outbox is sent in the order of seq, so each item gets its seq when
    // it is handed over, larger than any before (also of a page before a
    // reload), and the items are kept one after another: line N+1 is never
    // sent before line N, nor the closing record before the last line.
    this.lastSeq = Date.now() * 1000;
    this.kept = Promise.resolve();
    this.onrefused = (reason) => console.error('rsvp collect:', reason);
  }

  // Keeps the next result line and sends it; resolves once it is kept in
  // IndexedDB, in one transaction with the session's next number, so that a
  // reload at any moment resumes with neither a gap nor a repeat.
  line(text) {
    const number = this.session.next++;
    return this.keep({kind: 'line', number, body: text}, {...this.session});
  }

  // Keeps the session record (its JSON text) and sends it after the lines before it.
  record(json) {
    return this.keep({kind: 'record', body: json});
  }

  // Keeps `item` in the outbox (and `session`, when given, with it).
  keep(item, session = null) {
    this.lastSeq = Math.max(this.lastSeq + 1, Date.now() * 1000);
    item.seq = this.lastSeq;
    item.session = this.session.session;
    item.token = this.session.token;  // the outbox may hold another link's session too
    const kept =
        this.kept.then(() => request(['outbox', 'sessions'], 'readwrite', (outbox, sessions) => {
                         if (session) sessions.put(session, this.key);
                         return outbox.put(item);
                       }));
    this.kept = kept.catch((e) => console.error('rsvp collect:', e));
    return kept.then(() => {
      this.pump();
    });
  }

  // Resolves once nothing is left to send.
  idle() {
    return this.kept.then(() => new Promise((resolve) => {
                            this.waiters.push(resolve);
                            this.pump();
                          }));
  }

  // Tells the server the participant withdrew (after what was kept before);
  // resolves once it has answered.
  withdraw() {
    return this.keep({kind: 'withdraw', body: ''}).then(() => this.idle());
  }

  // Tells the server the run stopped before its first line, and forgets the
  // session here, so that the link opens a new one (the server does not count
  // a session that did not run).
  async notRun() {
    await this.keep({kind: 'not-run', body: ''});
    await this.idle();
    await request('sessions', 'readwrite', (s) => s.delete(this.key));
  }

  async send(item) {
    const base = `/api/sessions/${item.session}`;
    const path = item.kind === 'line' ? `${base}/lines/${item.number}` :
        item.kind === 'record' ? `${base}/record` :
                                 `${base}/${item.kind}`;
    return fetch(path, {
      method: item.kind === 'record' ? 'PUT' : 'POST',
      headers: {
        Authorization: `Bearer ${item.token || this.session.token}`,
        'Content-Type': item.kind === 'line' ? 'text/plain' : 'application/json'
      },
      body: item.body,
    });
  }

  // Sends the outbox in order; a call while it sends makes it look once more
  // before it stops, so an item kept meanwhile is never left behind.
  async pump() {
    this.again = true;
    if (this.sending) return;
    this.sending = true;
    try {
      for (;;) {
        this.again = false;
        const items = await request('outbox', 'readonly', (s) => s.getAll());
        if (!items.length && !this.again) break;
        if (!items.length) continue;
        items.sort((a, b) => a.seq - b.seq);
        const item = items[0];
        let r = null;
        try {
          r = await this.send(item);
        } catch (e) {
          r = null;
        }
        if (r && (r.ok || (r.status >= 400 && r.status < 500 && r.status !== 429))) {
          if (!r.ok) this.onrefused(await r.text(), {kind: item.kind, number: item.number});
          await request('outbox', 'readwrite', (s) => s.delete(item.seq));
          this.delay = FIRST_DELAY_MS;
          continue;
        }
        await Collector.wait(waitAfter(r, this.delay));
        this.delay = Math.min(this.delay * 2, LONGEST_DELAY_MS);
      }
    } finally {
      this.sending = false;
    }
    this.waiters.splice(0).forEach((w) => w());
  }
}
