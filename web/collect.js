// rsvp collect: sends a session's result lines and session records to
// `rsvp serve` (docs/serve.md), as the page writes them. Every line and
// record is kept in IndexedDB until the server has acknowledged it, and
// sent again with backoff after a lost connection, a 503 or a reload; the
// server stores a line sent twice only once. Self-contained, no imports.
//
//   import { Collector } from "./collect.js";
//   const c = await Collector.open();      // from ?study=TOKEN&code=CODE, or the session kept
//   c.session.list                          // the trial list to run; .consent, .closing
//   c.line(text);                           // each result line as it is written (with its "\n")
//   c.record(json);                         // the session record, each time a native run writes it
//   await c.idle();                         // resolves once everything is acknowledged
//   c.onrefused = (reason) => { ... };      // a request the server refused for good (4xx)

const DB_NAME = "rsvp-collect";
const FIRST_DELAY_MS = 1000;
const LONGEST_DELAY_MS = 30000;

function request(store, mode, action) {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open(DB_NAME, 1);
    open.onupgradeneeded = () => {
      open.result.createObjectStore("sessions");
      open.result.createObjectStore("outbox", { keyPath: "seq" });
    };
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const tx = open.result.transaction(store, mode);
      const r = action(tx.objectStore(store));
      tx.oncomplete = () => { open.result.close(); resolve(r && r.result); };
      tx.onerror = () => { open.result.close(); reject(tx.error); };
    };
  });
}

export class Collector {
  // Opens the session of this page's link, or resumes the one kept for it.
  static async open(search = location.search) {
    const params = new URLSearchParams(search);
    const study = params.get("study");
    const code = params.get("code");
    const key = `${study} ${code || ""}`;
    let session = await request("sessions", "readonly", (s) => s.get(key));
    if (!session) {
      const body = { study };
      if (code) body.participant = code;
      const r = await fetch("/api/open", { method: "POST", body: JSON.stringify(body),
                                           headers: { "Content-Type": "application/json" } });
      if (r.status !== 201) throw new Error(await r.text());
      session = await r.json();
      session.next = 1;
      await request("sessions", "readwrite", (s) => s.put(session, key));
    }
    const c = new Collector(session, key);
    c.pump();
    return c;
  }

  constructor(session, key) {
    this.session = session;
    this.key = key;
    this.delay = FIRST_DELAY_MS;
    this.sending = false;
    this.waiters = [];
    this.onrefused = (reason) => console.error("rsvp collect:", reason);
  }

  // Keeps the next result line and sends it; resolves once it is kept in IndexedDB.
  async line(text) {
    const number = this.session.next++;
    await request("sessions", "readwrite", (s) => s.put(this.session, this.key));
    await this.keep({ kind: "line", number, body: text });
  }

  // Keeps the session record (its JSON text) and sends it after the lines before it.
  async record(json) {
    await this.keep({ kind: "record", body: json });
  }

  async keep(item) {
    item.seq = Date.now() * 1000 + Math.floor(Math.random() * 1000);
    item.session = this.session.session;
    await request("outbox", "readwrite", (s) => s.put(item));
    this.pump();
  }

  // Resolves once nothing is left to send.
  idle() {
    return new Promise((resolve) => { this.waiters.push(resolve); this.pump(); });
  }

  async send(item) {
    const base = `/api/sessions/${item.session}`;
    const path = item.kind === "line" ? `${base}/lines/${item.number}` : `${base}/record`;
    return fetch(path, {
      method: item.kind === "line" ? "POST" : "PUT",
      headers: { Authorization: `Bearer ${this.session.token}`,
                 "Content-Type": item.kind === "line" ? "text/plain" : "application/json" },
      body: item.body,
    });
  }

  async pump() {
    if (this.sending) return;
    this.sending = true;
    try {
      for (;;) {
        const items = await request("outbox", "readonly", (s) => s.getAll());
        if (!items.length) break;
        items.sort((a, b) => a.seq - b.seq);
        const item = items[0];
        let r = null;
        try { r = await this.send(item); } catch (e) { r = null; }
        if (r && (r.ok || (r.status >= 400 && r.status < 500 && r.status !== 429))) {
          if (!r.ok) this.onrefused(await r.text());
          await request("outbox", "readwrite", (s) => s.delete(item.seq));
          this.delay = FIRST_DELAY_MS;
          continue;
        }
        const after = r && Number(r.headers.get("Retry-After"));
        await new Promise((ok) => setTimeout(ok, after ? after * 1000 : this.delay));
        this.delay = Math.min(this.delay * 2, LONGEST_DELAY_MS);
      }
    } finally {
      this.sending = false;
    }
    this.waiters.splice(0).forEach((w) => w());
  }
}
