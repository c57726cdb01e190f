// A stand-in for the browser's IndexedDB, as much of it as src/web/collect.js
// uses (open with an upgrade to a newer version, the stores a database has,
// object stores with a key path, an out-of-line key or keys of their own
// counting from 1, get, put, add, delete, getAll, transactions over several
// stores that commit whole or not at all), kept in memory across "reloads"
// of the page.
//
// `hold(matches)` holds the commits of some transactions until released.
// `die(afterCommits)` models a page that is closed: the next `afterCommits`
// transactions commit, and every later one of the same page never
// completes. `reload()` is a new page on the same databases.

function later(fn) {
  queueMicrotask(fn);
}

class Request {
  constructor() {
    this.result = undefined;
    this.error = null;
    this.onsuccess = null;
    this.onerror = null;
    this.onupgradeneeded = null;
  }
}

class Store {
  constructor(keyPath, autoIncrement) {
    this.keyPath = keyPath;
    this.autoIncrement = autoIncrement;
    this.nextKey = 1;
    this.rows = new Map();
  }
}

const deleted = Symbol('deleted');

// A transaction's writes are kept beside the stores and applied to them all
// at once when it commits; its reads see the stores with its own writes.
class Transaction {
  constructor(db, names, mode, page, holds) {
    this.db = db;
    this.names = names;
    this.mode = mode;
    this.page = page;
    this.holds = holds;
    this.writes = new Map(names.map((n) => [n, new Map()]));
    this.oncomplete = null;
    this.onerror = null;
    this.pending = 0;
    later(() => this.finishIfDone());
  }
  objectStore(name) {
    const writes = this.writes.get(name);
    if (!writes) throw new Error(`no store ${name} in this transaction`);
    const store = this.db.stores.get(name);
    const tx = this;
    const op = (fn) => {
      const r = new Request();
      ++tx.pending;
      later(() => {
        r.result = fn();
        --tx.pending;
        r.onsuccess?.();
        tx.finishIfDone();
      });
      return r;
    };
    const seen = () => {
      const rows = new Map(store.rows);
      for (const [k, v] of writes) {
        if (v === deleted)
          rows.delete(k);
        else
          rows.set(k, v);
      }
      return rows;
    };
    return {
      get: (key) => op(() => structuredClone(seen().get(key))),
      getAll: () => op(() => {
        const rows = seen();
        return [...rows.keys()]
            .sort(
                (a, b) =>
                    (a < b     ? -1 :
                         a > b ? 1 :
                                 0))
            .map((k) => structuredClone(rows.get(k)));
      }),
      put: (value, key) => op(() => {
        const k = store.keyPath ? value[store.keyPath] : key;
        writes.set(k, structuredClone(value));
        return k;
      }),
      add: (value) => op(() => {
        if (!store.autoIncrement) throw new Error('add() with no key of the store\'s own');
        const k = store.nextKey++;
        writes.set(k, structuredClone(value));
        return k;
      }),
      delete: (key) => op(() => {
        writes.set(key, deleted);
      }),
    };
  }
  finishIfDone() {
    if (this.pending > 0 || this.done) return;
    const hold = this.holds.find((h) => h.matches(this));
    if (hold) {
      hold.waiting.push(() => this.finishIfDone());
      return;
    }
    this.done = true;
    if (!this.page.mayCommit()) return;  // the page is gone: never completes
    for (const [name, writes] of this.writes) {
      const rows = this.db.stores.get(name).rows;
      for (const [k, v] of writes) {
        if (v === deleted)
          rows.delete(k);
        else
          rows.set(k, v);
      }
    }
    this.oncomplete?.();
  }
}

class Database {
  constructor() {
    this.version = 0;
    this.stores = new Map();
  }
}

export class FakeIndexedDB {
  constructor() {
    this.databases = new Map();
    this.page = this.newPage();
    this.holds = [];
  }

  // Holds the commit of every transaction `matches(tx)` accepts (tx.names,
  // tx.mode) until the returned function is called.
  hold(matches) {
    const h = {matches, waiting: []};
    this.holds.push(h);
    return () => {
      this.holds.splice(this.holds.indexOf(h), 1);
      h.waiting.splice(0).forEach((finish) => finish());
    };
  }

  newPage() {
    let left = Infinity;
    return {
      mayCommit: () => left-- > 0,
      die: (n) => {
        left = n;
      },
    };
  }

  // Every later transaction of the current page after `afterCommits` more never commits.
  die(afterCommits) {
    this.page.die(afterCommits);
  }

  // A new page on the same databases (the old one's transactions stay dead).
  reload() {
    this.page.die(0);
    this.page = this.newPage();
  }

  // The rows of one store, for the test's eyes.
  rows(dbName, storeName) {
    return [...(this.databases.get(dbName)?.stores.get(storeName)?.rows.values() ?? [])];
  }

  open(name, version) {
    const r = new Request();
    const page = this.page;
    later(() => {
      let db = this.databases.get(name);
      if (!db) {
        db = new Database();
        this.databases.set(name, db);
      }
      const handle = {
        createObjectStore: (storeName, options = {}) => {
          if (db.stores.has(storeName)) throw new Error(`ConstraintError: ${storeName} exists`);
          db.stores.set(storeName, new Store(options.keyPath, options.autoIncrement));
        },
        objectStoreNames: {contains: (storeName) => db.stores.has(storeName)},
        transaction: (names, mode = 'readonly') =>
            new Transaction(db, [].concat(names), mode, page, this.holds),
        close: () => {},
      };
      r.result = handle;
      if (db.version < version) {
        db.version = version;
        r.onupgradeneeded?.();
      }
      r.onsuccess?.();
    });
    return r;
  }
}
