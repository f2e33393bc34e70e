import test from 'node:test';
import assert from 'node:assert/strict';
import { EventHost, REGISTRY, DELIVERY, fill, loadPage, readScript, tick } from './harness.mjs';

const plain = (value) => JSON.parse(JSON.stringify(value));

function setup(labels = ['main']) {
  const pages = labels.map((label) => loadPage({ label, labels }));
  for (const p of pages) p.posted = [];
  return { pages, host: new EventHost(pages) };
}

test('event.listen sends listen without a label and resolves to an unlisten function', async () => {
  const { pages: [page] } = setup();
  const unlisten = page.run('window.__QUELM__.event.listen("my-event", () => {})');
  const [m] = page.messages();
  assert.equal(m.cmd, 'quelm');
  assert.equal(m.__quelmModule, 'Event');
  assert.deepEqual(Object.keys(m.message), ['cmd', 'event', 'windowLabel', 'handler']);
  assert.equal(m.message.cmd, 'listen');
  assert.equal(m.message.event, 'my-event');
  assert.equal(m.message.windowLabel, null);
  assert.ok(page.hasCallback(m.message.handler));
  page.take();
  page.answer(m, 77);
  const fn = await unlisten;
  fn();
  assert.deepEqual(page.messages().map((x) => x.message), [{ cmd: 'unlisten', event: 'my-event', eventId: 77 }]);
});

test('event.emit sends emit without windowLabel', () => {
  const { pages: [page] } = setup();
  page.run('window.__QUELM__.event.emit("e", {a: [1]}); window.__QUELM__.event.emit("f")');
  assert.deepEqual(page.messages().map((m) => m.message), [
    { cmd: 'emit', event: 'e', payload: { a: [1] } },
    { cmd: 'emit', event: 'f' }
  ]);
});

test('delivery runs the newest listener first and sets the record id per call', async () => {
  const { pages: [page], host } = setup();
  page.window.log = [];
  page.run(`
    const ev = window.__QUELM__.event;
    ev.listen('x', (e) => log.push(['first', e.id, e.event, e.windowLabel, e.payload]));
    ev.listen('x', (e) => log.push(['second', e.id, e.payload]));
    ev.listen('y', (e) => log.push(['other', e.id]));
  `);
  await host.settle();
  host.deliver(page, 'x', 'main', { n: 1 });
  assert.deepEqual(plain(page.window.log), [
    ['second', 2, { n: 1 }],
    ['first', 1, 'x', 'main', { n: 1 }]
  ]);
});

test('listeners with a label only get events from that source label', async () => {
  const { pages: [page], host } = setup();
  page.window.log = [];
  page.run(`
    window.__QUELM__.window.getCurrent().listen('e', (e) => log.push('labelled:' + e.windowLabel));
    window.__QUELM__.event.listen('e', (e) => log.push('global:' + e.windowLabel));
  `);
  await host.settle();
  host.deliver(page, 'e', 'main', null);
  host.deliver(page, 'e', 'other', null);
  host.deliver(page, 'e', null, null);
  assert.deepEqual(plain(page.window.log), [
    'global:main',
    'labelled:main',
    'global:other',
    'global:null',
    'labelled:null'
  ]);
});

test('an emit by another window targeted at main does not reach main\'s labelled listener', async () => {
  const { pages: [main, other], host } = setup(['main', 'other']);
  main.window.log = [];
  main.run(`
    window.__QUELM__.window.appWindow.listen('ping', (e) => log.push('labelled'));
    window.__QUELM__.event.listen('ping', (e) => log.push('global from ' + e.windowLabel));
  `);
  await host.settle();
  other.run('new window.__QUELM__.window.WebviewWindow("main", {skip: true}).emit("ping", 1)');
  const [emit] = other.messages();
  assert.deepEqual(emit.message, { cmd: 'emit', event: 'ping', payload: 1, windowLabel: 'main' });
  await host.settle();
  assert.deepEqual(plain(main.window.log), ['global from other']);
});

test('once delivers at most one record and unsubscribes, even when the unlisten fails', async () => {
  const { pages: [page], host } = setup();
  page.window.log = [];
  page.run('window.__QUELM__.event.once("o", (e) => log.push(e.payload))');
  await host.settle();
  host.deliver(page, 'o', null, 1);
  const [unlisten] = page.take();
  assert.deepEqual(unlisten.message, { cmd: 'unlisten', event: 'o', eventId: 1 });
  page.fail(unlisten, 'gone');
  host.deliver(page, 'o', null, 2);
  await tick();
  assert.deepEqual(plain(page.window.log), [1]);

  // With the host removing the record, the second delivery finds nothing.
  page.window.log = [];
  page.run('window.__QUELM__.event.once("p", (e) => log.push(e.payload))');
  await host.settle();
  host.deliver(page, 'p', null, 'a');
  await host.settle();
  host.deliver(page, 'p', null, 'b');
  assert.deepEqual(plain(page.window.log), ['a']);
});

test('registry: created without prototype, arrays fixed per name, odd names stay data', async () => {
  const { pages: [page], host } = setup();
  page.window.log = [];
  page.run(`
    window.__QUELM__.event.listen('__proto__', (e) => log.push('proto'));
    window.__QUELM__.event.listen('constructor', (e) => log.push('ctor'));
  `);
  await host.settle();
  const registry = page.window[REGISTRY];
  assert.equal(Object.getPrototypeOf(registry), null);
  const desc = Object.getOwnPropertyDescriptor(page.window, REGISTRY);
  assert.equal(desc.writable, false);
  assert.equal(desc.configurable, false);
  assert.equal(Object.getOwnPropertyDescriptor(registry, '__proto__').writable, false);
  host.deliver(page, '__proto__', null, null);
  host.deliver(page, 'constructor', null, null);
  host.deliver(page, 'toString', null, null);
  assert.deepEqual(plain(page.window.log), ['proto', 'ctor']);
  const fn = Object.getOwnPropertyDescriptor(page.window, DELIVERY);
  assert.equal(fn.writable, false);
  assert.equal(fn.configurable, false);
});

test('delivery without any registry or with a missing handler does nothing', () => {
  const { pages: [page], host } = setup();
  host.deliver(page, 'nothing', null, null);
  page.run(`Object.defineProperty(window, ${JSON.stringify(REGISTRY)}, {value: Object.create(null)});
    Object.defineProperty(window[${JSON.stringify(REGISTRY)}], 'e', {value: [{id: 1, windowLabel: null, handler: undefined}]});`);
  host.deliver(page, 'e', null, null);
});

test('the listen helper for plugin scripts registers page-side only, with id 0', () => {
  const page = loadPage({
    plugins: ['listen("plugin-evt", function (e) { window.pluginSaw = [e.id, e.payload]; });']
  });
  const posted = page.messages().filter((m) => m.__quelmModule === 'Event');
  assert.deepEqual(posted, []);
  new EventHost([page]).deliver(page, 'plugin-evt', 'x', 'hi');
  assert.deepEqual(plain(page.window.pluginSaw), [0, 'hi']);
});

test('updater.checkUpdate resolves on update-available and removes its status listener', async () => {
  const { pages: [page], host } = setup();
  page.window.result = null;
  page.run('window.__QUELM__.updater.checkUpdate().then((r) => { window.result = r; })');
  const sent = page.messages().map((m) => m.message);
  assert.deepEqual(sent.map((m) => [m.cmd, m.event]), [
    ['listen', 'quelm://update-status'],
    ['listen', 'quelm://update-available'],
    ['emit', 'quelm://update']
  ]);
  await host.settle();
  host.deliver(page, 'quelm://update-available', 'main', { version: '2' });
  await host.settle();
  assert.deepEqual(plain(page.window.result), { manifest: { version: '2' }, shouldUpdate: true });
  const registry = page.window[REGISTRY];
  assert.equal(registry['quelm://update-status'].length, 0);
  assert.equal(registry['quelm://update-available'].length, 0);
});

test('updater.checkUpdate settles on status UPTODATE or error and stays pending otherwise', async () => {
  const cases = [
    [{ status: 'PENDING' }, null],
    [{ status: 'UPTODATE' }, { ok: { shouldUpdate: false } }],
    [{ error: 'no network' }, { err: 'no network' }]
  ];
  for (const [status, want] of cases) {
    const { pages: [page], host } = setup();
    page.window.result = null;
    page.run(`window.__QUELM__.updater.checkUpdate().then(
      (r) => { window.result = {ok: r}; }, (e) => { window.result = {err: e}; })`);
    await host.settle();
    host.deliver(page, 'quelm://update-status', null, status);
    await host.settle();
    assert.deepEqual(plain(page.window.result), want, JSON.stringify(status));
    const left = page.window[REGISTRY]['quelm://update-status'].length;
    assert.equal(left, want ? 0 : 1, JSON.stringify(status));
  }
});

test('updater.installUpdate and onUpdaterEvent', async () => {
  const { pages: [page], host } = setup();
  page.window.log = [];
  page.run(`
    window.__QUELM__.updater.onUpdaterEvent((p) => log.push(p));
    window.__QUELM__.updater.installUpdate().then(() => log.push('installed'));
  `);
  const sent = page.messages().map((m) => [m.message.cmd, m.message.event]);
  assert.deepEqual(sent.at(-1), ['emit', 'quelm://update-install']);
  await host.settle();
  host.deliver(page, 'quelm://update-status', null, { status: 'DOWNLOADING' });
  host.deliver(page, 'quelm://update-status', null, { status: 'DONE' });
  await host.settle();
  assert.deepEqual(plain(page.window.log), [{ status: 'DOWNLOADING' }, { status: 'DONE' }, 'installed']);
  assert.equal(page.window[REGISTRY]['quelm://update-status'].length, 1);
});

// Failures that reach no caller are logged; failures a caller waits for reject its promise.
test('once logs a failed unlisten and unlistens even when its handler throws', async () => {
  const { pages: [page], host } = setup();
  page.run('window.__QUELM__.event.once("o", () => {})');
  await host.settle();
  host.deliver(page, 'o', null, 1);
  const [unlisten] = page.take();
  page.fail(unlisten, 'gone');
  await tick();
  assert.equal(page.errors.length, 1);
  assert.match(page.errors[0], /"o".*gone/);

  page.run('window.__QUELM__.event.once("t", () => { throw new Error("handler broke"); })');
  await host.settle();
  assert.throws(() => host.deliver(page, 't', null, 1), /handler broke/);
  assert.deepEqual(page.messages().map((m) => m.message), [{ cmd: 'unlisten', event: 't', eventId: 2 }]);
});

test('updater calls reject when their status listener cannot be registered', async () => {
  for (const call of ['checkUpdate', 'installUpdate']) {
    const { pages: [page] } = setup();
    page.window.result = null;
    page.run(`window.__QUELM__.updater.${call}().then(
      (r) => { window.result = {ok: r}; }, (e) => { window.result = {err: String(e)}; })`);
    for (const m of page.take()) {
      if (m.message.cmd === 'listen' && m.message.event === 'quelm://update-status') page.fail(m, 'not allowed');
      else page.answer(m, m.message.cmd === 'listen' ? 5 : null);
    }
    await tick();
    await tick();
    assert.deepEqual(plain(page.window.result), { err: 'not allowed' }, call);
  }
});

test('updater logs a status listener that could not be removed', async () => {
  const { pages: [page], host } = setup();
  page.run('window.__QUELM__.updater.installUpdate()');
  await host.settle();
  host.deliver(page, 'quelm://update-status', null, { status: 'DONE' });
  await tick();
  const [unlisten] = page.take();
  assert.equal(unlisten.message.cmd, 'unlisten');
  page.fail(unlisten, 'gone');
  await tick();
  assert.equal(page.errors.length, 1);
  assert.match(page.errors[0], /quelm:\/\/update-status.*gone/);
});

test('QuelmEvent names', () => {
  const page = loadPage();
  const names = plain(page.window.__QUELM__.event.QuelmEvent);
  assert.deepEqual(names, {
    WINDOW_RESIZED: 'quelm://resize',
    WINDOW_MOVED: 'quelm://move',
    WINDOW_CLOSE_REQUESTED: 'quelm://close-requested',
    WINDOW_CREATED: 'quelm://window-created',
    WINDOW_DESTROYED: 'quelm://destroyed',
    WINDOW_FOCUS: 'quelm://focus',
    WINDOW_BLUR: 'quelm://blur',
    WINDOW_SCALE_FACTOR_CHANGED: 'quelm://scale-change',
    WINDOW_THEME_CHANGED: 'quelm://theme-changed',
    WINDOW_FILE_DROP: 'quelm://file-drop',
    WINDOW_FILE_DROP_HOVER: 'quelm://file-drop-hover',
    WINDOW_FILE_DROP_CANCELLED: 'quelm://file-drop-cancelled',
    MENU: 'quelm://menu',
    CHECK_UPDATE: 'quelm://update',
    UPDATE_AVAILABLE: 'quelm://update-available',
    INSTALL_UPDATE: 'quelm://update-install',
    STATUS_UPDATE: 'quelm://update-status',
    DOWNLOAD_PROGRESS: 'quelm://update-download-progress'
  });
});

test('host metadata scripts replace the list and drop a destroyed label', () => {
  const { pages: [page] } = setup(['main', 'b']);
  page.run(fill(readScript('host/metadata_update.js'), { WINDOW_LABELS: JSON.stringify(['main', 'b', "c'\"d"]) }));
  assert.deepEqual(plain(page.window.__QUELM_METADATA__.__windows), [
    { label: 'main' }, { label: 'b' }, { label: "c'\"d" }
  ]);
  page.run(fill(readScript('host/metadata_remove.js'), { LABEL: JSON.stringify('b') }));
  assert.deepEqual(plain(page.window.__QUELM_METADATA__.__windows), [{ label: 'main' }, { label: "c'\"d" }]);
  assert.deepEqual(plain(page.window.__QUELM_METADATA__.__currentWindow), { label: 'main' });
});
