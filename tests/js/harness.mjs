// Loads the injected page scripts into a node vm context with a small fake window, and
// records what the page posts on its channel.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

export const jsDir =
  process.env.WENK_JS_DIR ||
  path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../host/bridge/js');

export const DELIVERY = '7b0e7f0c-4c7e-4d55-9a8a-0b1f4a5d2c11';
export const REGISTRY = 'c3a1d2e4-5f60-4718-8a9b-0c1d2e3f4a5b';
export const CHANNEL_KEY = '0123456789abcdef0123456789abcdef';

export function readScript(name) {
  return fs.readFileSync(path.join(jsDir, name), 'utf8');
}

// Fills each placeholder once, never rescanning inserted text.
export function fill(template, values) {
  return template.replace(/__WENK_([A-Z_]+?)__/g, (m, name) =>
    Object.prototype.hasOwnProperty.call(values, name) ? values[name] : m
  );
}

export function singleQuoted(text) {
  return "'" + JSON.stringify(text).slice(1, -1).replace(/\\"/g, '"').replace(/'/g, "\\'") + "'";
}

// The groups of script files in the order they run, read from the manifest the build embeds
// them by, so that the order is kept in one place.
const GROUPS = ['own', 'freeze_prototype', 'before_api', 'api', 'after_api', 'separate'];

function readManifest() {
  const groups = {};
  let current = null;
  for (const raw of readScript('manifest.txt').split('\n')) {
    const line = raw.trim();
    if (line === '' || line.startsWith('#')) continue;
    const header = /^\[(\w+)\]$/.exec(line);
    if (header) {
      if (!GROUPS.includes(header[1])) throw new Error(`manifest.txt: unknown group ${line}`);
      current = groups[header[1]] = [];
    } else if (current) {
      current.push(line);
    } else {
      throw new Error(`manifest.txt: ${line} stands before the first [group]`);
    }
  }
  for (const name of GROUPS) if (!groups[name]) throw new Error(`manifest.txt: no group [${name}]`);
  return groups;
}

export const scriptGroups = readManifest();

// The four scripts, assembled the way the host assembles them.
export function pageScripts({
  label = 'main',
  labels = ['main'],
  globalApi = true,
  freezePrototype = false,
  pattern = 'brownfield',
  platform = 'linux',
  localFileUrlBase = '',
  plugins = []
} = {}) {
  const values = {
    WINDOW_LABELS: JSON.stringify(labels.includes(label) ? labels : [...labels, label]),
    CURRENT_LABEL: JSON.stringify(label),
    PATTERN: JSON.stringify(pattern),
    PLATFORM: JSON.stringify(platform),
    DELIVERY_FUNCTION: JSON.stringify(DELIVERY),
    LISTENER_REGISTRY: JSON.stringify(REGISTRY),
    CHANNEL_KEY: JSON.stringify(CHANNEL_KEY)
  };
  const part = (name) => fill(readScript(name), values) + '\n';
  const parts = (names) => names.map(part).join('');
  let script4 = '(function () {\n';
  if (freezePrototype) script4 += parts(scriptGroups.freeze_prototype);
  script4 += parts(scriptGroups.before_api);
  if (globalApi) {
    script4 += "(function () {\n'use strict';\n" + parts(scriptGroups.api) + '})();\n';
  }
  script4 += parts(scriptGroups.after_api);
  for (const p of plugins) script4 += '(function () {\n' + p + '\n})();\n';
  script4 += '})();\n';
  // The host runs the route's script first, only in documents that may read granted files.
  const route = localFileUrlBase
    ? [fill(readScript('file_route.js'), { LOCAL_FILE_URL_BASE: JSON.stringify(localFileUrlBase) })]
    : [];
  return [...route, ...scriptGroups.own.map(part), script4];
}

export const tick = () => new Promise((resolve) => setImmediate(resolve));

// A fake element for click and mousedown tests.
export function element(tagName, props = {}, parent = null) {
  const attributes = props.attributes || {};
  return {
    tagName: tagName.toUpperCase(),
    parentElement: parent,
    href: props.href,
    target: props.target || '',
    readOnly: Boolean(props.readOnly),
    isContentEditable: Boolean(props.isContentEditable),
    matches: (selector) => selector.toLowerCase() === tagName.toLowerCase(),
    hasAttribute: (name) => Object.prototype.hasOwnProperty.call(attributes, name)
  };
}

export function event(props = {}) {
  return {
    defaultPrevented: false,
    immediateStopped: false,
    preventDefault() {
      this.defaultPrevented = true;
    },
    stopPropagation() {},
    stopImmediatePropagation() {
      this.immediateStopped = true;
    },
    ...props
  };
}

export class Page {
  constructor(options = {}) {
    this.posted = [];
    this.label = options.label || 'main';
    this.listeners = { window: {}, document: {}, body: {} };
    this.ids = options.ids ? [...options.ids] : null;
    this.nextId = 1000;
    this.warnings = [];
    this.errors = [];
    const on = (where) => (type, fn) => {
      (this.listeners[where][type] ||= []).push(fn);
    };
    const body = { ...element('body'), addEventListener: on('body') };
    const sandbox = {
      console: {
        log() {},
        error: (...a) => this.errors.push(a.join(' ')),
        warn: (...a) => this.warnings.push(a.join(' '))
      },
      setInterval,
      clearInterval,
      setTimeout,
      clearTimeout,
      TextEncoder,
      atob,
      navigator: { userAgent: options.userAgent || 'Mozilla/5.0 (X11; Linux x86_64)' },
      location: {
        href: options.url || 'quelm://localhost/',
        reloads: 0,
        reload() {
          this.reloads += 1;
        }
      },
      document: {
        readyState: options.readyState || 'loading',
        addEventListener: on('document'),
        querySelector: (s) => (s === 'body' ? body : null)
      },
      crypto: {
        getRandomValues: (array) => {
          array[0] = this.ids && this.ids.length ? this.ids.shift() : this.nextId++;
          return array;
        }
      },
      addEventListener: on('window')
    };
    // Without `batches`, a queued post goes out at once, so each message travels alone as before;
    // with it, posts of one task go out together at its end, as in the engine.
    sandbox.queueMicrotask = options.batches ? queueMicrotask : (fn) => fn();
    // Like the host, it takes only messages that carry the channel key.
    const ipc = { postMessage: (value) => this.engineReceives(value) };
    sandbox.webkit = { messageHandlers: { ipc } };
    // The host's side of the replies (see answer()).
    this.replies = new Map();  // callback or error id -> settles that message's promise
    this.owedLater = new Set();  // ids of batch messages whose answers go through pulls
    this.pullAnswers = [];
    this.pull = null;
    this.batchesSeen = 0;
    this.customReply = options.reply;
    this.context = vm.createContext(sandbox);
    this.window = vm.runInContext('globalThis', this.context);
    this.window.window = this.window;
    this.body = body;
  }

  run(script) {
    return vm.runInContext(script, this.context);
  }

  load(scripts) {
    for (const s of scripts) this.run(s);
    return this;
  }

  // Every posted bridge message (JSON), without the reserved mouse strings.
  messages() {
    return this.posted.filter((s) => !s.startsWith('__WEBVIEW_')).map((s) => JSON.parse(s));
  }

  take() {
    const all = this.messages();
    this.posted = [];
    return all;
  }

  moduleCalls(module) {
    return this.messages().filter((m) => m.__quelmModule === module);
  }

  fire(where, type, ev) {
    for (const fn of this.listeners[where][type] || []) fn(ev);
    return ev;
  }

  hasCallback(id) {
    return Object.prototype.hasOwnProperty.call(this.window, '_' + id);
  }

  // The engine's handler: a keyed string is one message, {k, m} a batch, {k} a pull. Returns
  // the message's promise, settled later by answer() and fail() as the host would.
  engineReceives(value) {
    if (typeof value === 'string') {
      if (!value.startsWith(CHANNEL_KEY)) throw new Error('message without the channel key: ' + value);
      const text = value.slice(CHANNEL_KEY.length);
      this.posted.push(text);
      if (this.customReply) return this.customReply(text);
      const ids = callIds(text);
      if (!ids) return undefined;
      return new Promise((resolve, reject) => {
        for (const id of ids) this.replies.set(id, (text) => reject(new Error(text)));
      });
    }
    if (value.k !== CHANNEL_KEY) throw new Error('batch without the channel key');
    if (value.m === undefined) {
      return new Promise((resolve, reject) => {
        this.pull = (text) => reject(new Error(text));
        this.handPull();
      });
    }
    this.batchesSeen++;
    for (const text of value.m) {
      this.posted.push(text);
      for (const id of callIds(text) || []) this.owedLater.add(id);
    }
    return Promise.reject(new Error(String(this.owedCount())));
  }

  // Answers everything posted so far with null and forgets it: a clean start for a test.
  answerAll() {
    for (const m of this.take()) if (m.cmd !== '__initialized') this.answer(m, null);
    this.batchesSeen = 0;
  }

  owedCount() {
    return this.owedLater.size / 2 + this.pullAnswers.length;
  }

  handPull() {
    if (!this.pull || (this.pullAnswers.length === 0 && this.owedCount() > 0)) return;
    const answers = this.pullAnswers;
    this.pullAnswers = [];
    const resolve = this.pull;
    this.pull = null;
    resolve([String(this.owedCount()), ...answers].join('\u0001'));
  }

  // Answers a call as the host does: through its message's promise, or its batch's pull.
  reply(message, id, value) {
    this.replyText(message, id + ':' + JSON.stringify(value));
  }

  // Answers with the reply's text as the host writes it.
  replyText(message, text) {
    if (this.owedLater.has(message.callback)) {
      this.owedLater.delete(message.callback);
      this.owedLater.delete(message.error);
      this.pullAnswers.push(text);
      this.handPull();
      return;
    }
    const resolve = this.replies.get(message.callback);
    if (!resolve) throw new Error('no call waits for ' + JSON.stringify(message));
    this.replies.delete(message.callback);
    this.replies.delete(message.error);
    resolve(text);
  }

  answer(message, value) {
    this.reply(message, message.callback, value);
  }

  fail(message, value) {
    this.reply(message, message.error, value);
  }
}

// The callback and error ids of a bridge message, or null for anything else.
function callIds(text) {
  try {
    const m = JSON.parse(text);
    if (m.cmd === '__initialized') return null;  // the host never answers the page-load signal
    return typeof m.callback === 'number' && typeof m.error === 'number' ? [m.callback, m.error] : null;
  } catch {
    return null;
  }
}

export function loadPage(options = {}) {
  return new Page(options).load(pageScripts(options));
}

// Plays the host's part of the Event module for a set of pages, answering listen,
// unlisten and emit and evaluating the same scripts the host builds.
export class EventHost {
  constructor(pages) {
    this.pages = pages;
    this.nextListener = 1;
  }

  emitScript(event, source, payload) {
    return fill(readScript('host/emit.js'), {
      DELIVERY_FUNCTION: JSON.stringify(DELIVERY),
      EVENT: JSON.stringify(event),
      SOURCE_LABEL: source === null ? 'null' : JSON.stringify(source),
      PAYLOAD: payload === undefined ? 'null' : JSON.stringify(payload)
    });
  }

  deliver(page, event, source, payload) {
    page.run(this.emitScript(event, source, payload));
  }

  // Answers every pending Event call of every page, repeatedly until none is left.
  async settle() {
    for (let round = 0; round < 20; round++) {
      await tick();
      let handled = 0;
      for (const page of this.pages) {
        const calls = page.take();
        const rest = [];
        for (const m of calls) {
          if (m.__quelmModule !== 'Event') {
            rest.push(m);
            continue;
          }
          handled++;
          this.handle(page, m);
        }
        page.posted.push(...rest.map((m) => JSON.stringify(m)));
      }
      if (!handled) return;
    }
  }

  handle(page, m) {
    const msg = m.message;
    if (msg.cmd === 'listen') {
      const id = this.nextListener++;
      page.run(
        fill(readScript('host/listen.js'), {
          LISTENER_REGISTRY: JSON.stringify(REGISTRY),
          EVENT: JSON.stringify(msg.event),
          WINDOW_LABEL: msg.windowLabel == null ? 'null' : singleQuoted(msg.windowLabel),
          LISTENER_ID: String(id),
          HANDLER: JSON.stringify('_' + msg.handler)
        })
      );
      page.answer(m, id);
    } else if (msg.cmd === 'unlisten') {
      page.run(
        fill(readScript('host/unlisten.js'), {
          LISTENER_REGISTRY: JSON.stringify(REGISTRY),
          EVENT: JSON.stringify(msg.event),
          LISTENER_ID: String(msg.eventId)
        })
      );
      page.answer(m, null);
    } else if (msg.cmd === 'emit') {
      const targets =
        msg.windowLabel == null ? this.pages : this.pages.filter((p) => p.label === msg.windowLabel);
      for (const target of targets) this.deliver(target, msg.event, page.label, msg.payload);
      page.answer(m, null);
    }
  }
}
