import test from 'node:test';
import assert from 'node:assert/strict';
import { Page, loadPage, pageScripts, element, event, tick, CHANNEL_KEY } from './harness.mjs';

const plain = (value) => JSON.parse(JSON.stringify(value));

test('channel: ipc is frozen and fixed, mouse strings are posted as documented', () => {
  const page = loadPage();
  const ipc = page.window.ipc;
  assert.ok(Object.isFrozen(ipc));
  const desc = Object.getOwnPropertyDescriptor(page.window, 'ipc');
  assert.equal(desc.writable, false);
  assert.equal(desc.configurable, false);
  page.run('window.ipc = null; window.ipc.postMessage("x")');
  assert.equal(page.posted.at(-1), 'x');

  page.posted = [];
  page.fire('window', 'mousedown', event({ buttons: 1 }));
  page.fire('window', 'mousedown', event({ buttons: 2 }));
  page.fire('window', 'mousedown', event({ buttons: 3 }));
  page.fire('window', 'mousemove', event({ buttons: 0 }));
  assert.deepEqual(page.posted, ['__WEBVIEW_LEFT_MOUSE_DOWN__', '__WEBVIEW_MOUSE_MOVE__']);
});

test('channel: page code cannot reach the channel key', () => {
  const page = loadPage();
  // A page that replaces the engine's function after load, and reads every function it can see.
  const seen = page.run(`
    const leaked = [];
    window.webkit.messageHandlers.ipc.postMessage = (s) => leaked.push(s);
    Function.prototype.bind = () => (s) => leaked.push(s);
    window.ipc.postMessage('after');
    window.__QUELM_INVOKE__('greet', { name: 'a' });
    leaked.push(String(window.ipc.postMessage), String(window.__QUELM_IPC__), String(window.__QUELM_INVOKE__));
    leaked.join(' | ');
  `);
  assert.ok(!seen.includes(CHANNEL_KEY), seen);
  assert.equal(page.posted.at(-2), 'after', 'the channel kept posting to the engine');
  assert.equal(JSON.parse(page.posted.at(-1)).cmd, 'greet');
});

test('channel: answers in the reply of a message call the callback or warn', async () => {
  // The host's replies: "<id>:<JSON>" for the call's success callback, or nothing.
  const replies = [];
  const page = loadPage({
    reply: (text) =>
      new Promise((resolve, reject) => {
        replies.push((answer) => reject(new Error(answer)));
        if (text.startsWith('__WEBVIEW_')) resolve(undefined);
      })
  });
  const before = replies.length;
  const answer = page.run("window.__QUELM__.invoke('greet', { name: 'a' })");
  const sent = page.messages().at(-1);
  replies[before](sent.callback + ':' + JSON.stringify({ text: 'a"\u2028', list: [1, null] }));
  assert.deepEqual(plain(await answer), { text: 'a"\u2028', list: [1, null] });

  page.run("window.__QUELM__.invoke('greet', { name: 'b' }).catch(() => {})");
  page.run("window.__QUELM__.invoke('greet', { name: 'c' }).catch(() => {})");
  replies[before + 1]('');  // no answer through this message
  replies[before + 2]('4242:"late"');
  await tick();
  assert.deepEqual(page.warnings, [
    "[QUELM] Couldn't find callback id 4242 in window. This happens when the app is reloaded while Oskal is running an asynchronous operation."
  ]);
});

test('post message turns Maps into plain objects, also nested', () => {
  const page = loadPage();
  page.posted = [];
  page.run('window.__QUELM_POST_MESSAGE__({a: new Map([["k", 1], ["m", new Map([["z", [1]]])]]), b: [new Map()]})');
  assert.deepEqual(JSON.parse(page.posted[0]), { a: { k: 1, m: { z: [1] } }, b: [{}] });
});

test('metadata lists the labels and appends the current one when missing', () => {
  const page = loadPage({ label: 'second', labels: ['main'] });
  assert.deepEqual(plain(page.window.__QUELM_METADATA__), {
    __windows: [{ label: 'main' }, { label: 'second' }],
    __currentWindow: { label: 'second' }
  });
  const desc = Object.getOwnPropertyDescriptor(page.window, '__QUELM_METADATA__');
  assert.equal(desc.writable, false);
  page.run('window.__QUELM_METADATA__.__windows = []');
  assert.deepEqual(plain(page.window.__QUELM_METADATA__.__windows), []);
});

test('pattern is deep-frozen and IPC is a frozen fixed function', () => {
  const page = loadPage();
  assert.equal(page.window.__QUELM_PATTERN__.pattern, 'brownfield');
  assert.ok(Object.isFrozen(page.window.__QUELM_PATTERN__));
  assert.ok(Object.isFrozen(page.window.__QUELM_IPC__));
  page.run('window.__QUELM_IPC__ = function () {}; window.__QUELM_PATTERN__.pattern = "isolation"');
  page.posted = [];
  page.run('window.__QUELM_IPC__({cmd: "x"})');
  assert.deepEqual(page.messages(), [{ cmd: 'x' }]);
});

test('global API object has the 17 read-only namespace getters in order, then transformCallback', () => {
  const page = loadPage();
  const api = page.window.__QUELM__;
  const names = [
    'app', 'cli', 'clipboard', 'dialog', 'event', 'fs', 'globalShortcut', 'http', 'invoke',
    'notification', 'os', 'path', 'process', 'shell', 'quelm', 'updater', 'window'
  ];
  assert.deepEqual(Object.keys(api), [...names, 'transformCallback']);
  for (const name of names) {
    const desc = Object.getOwnPropertyDescriptor(api, name);
    assert.equal(typeof desc.get, 'function', name);
    assert.equal(desc.set, undefined, name);
  }
  const before = api.fs;
  page.run('window.__QUELM__.fs = 1');
  assert.equal(api.fs, before);
  assert.equal(api.invoke, api.quelm.invoke);
});

test('with the global API off, __QUELM__ is a fixed empty object carrying only transformCallback', () => {
  const page = loadPage({ globalApi: false });
  assert.deepEqual(Object.keys(page.window.__QUELM__), ['transformCallback']);
  assert.equal(Object.getOwnPropertyDescriptor(page.window, '__QUELM__').writable, false);
  assert.equal(typeof page.window.__QUELM_INVOKE__, 'function');
});

test('prototype freezing only when switched on', () => {
  assert.equal(loadPage().run('Object.isFrozen(Object.prototype)'), false);
  assert.equal(loadPage({ freezePrototype: true }).run('Object.isFrozen(Object.prototype)'), true);
});

test('transformCallback: non-writable configurable global; once deletes itself before calling', () => {
  const page = loadPage();
  const seen = [];
  page.window.record = (v) => seen.push([v, page.hasCallback(id)]);
  const id = page.run('window.__QUELM__.transformCallback(window.record, true)');
  const desc = Object.getOwnPropertyDescriptor(page.window, '_' + id);
  assert.equal(desc.writable, false);
  assert.equal(desc.configurable, true);
  page.window['_' + id](5);
  assert.deepEqual(seen, [[5, false]]);

  const many = page.run('window.__QUELM__.quelm.transformCallback(window.record)');
  page.window['_' + many](1);
  page.window['_' + many](2);
  assert.ok(page.hasCallback(many));
  assert.equal(seen.length, 3);
});

test('callback ids are drawn from crypto.getRandomValues', () => {
  const page = new Page({ ids: [1, 2, 3, 4, 4294967295, 7] }).load(pageScripts());
  page.posted = [];
  page.run('window.__QUELM_INVOKE__("x")');
  assert.deepEqual(page.messages(), [{ cmd: 'x', callback: 4294967295, error: 7 }]);
});

test('invoke message shapes: quelm.invoke lets args override, __QUELM_INVOKE__ does not', () => {
  const cases = [
    {
      call: 'window.__QUELM__.quelm.invoke("a", {x: 1, cmd: "b", callback: 5, error: 6})',
      want: (m) => ({ cmd: 'b', callback: 5, error: 6, x: 1 })
    },
    {
      call: 'window.__QUELM__.invoke("a", {x: 1})',
      want: (m) => ({ cmd: 'a', callback: m.callback, error: m.error, x: 1 })
    },
    {
      call: 'window.__QUELM_INVOKE__("a", {x: 1, cmd: "b", callback: 5, error: 6})',
      want: (m) => ({ cmd: 'a', callback: m.callback, error: m.error, x: 1 })
    },
    {
      call: 'window.__QUELM_INVOKE__({cmd: "c", y: 2, callback: 5})',
      want: (m) => ({ cmd: 'c', callback: m.callback, error: m.error, y: 2 })
    },
    {
      call: 'window.__QUELM_INVOKE__("d")',
      want: (m) => ({ cmd: 'd', callback: m.callback, error: m.error })
    }
  ];
  for (const { call, want } of cases) {
    const page = loadPage();
    page.posted = [];
    page.run(call);
    const [m] = page.messages();
    assert.deepEqual(m, want(m), call);
    if (call.includes('INVOKE') || !call.includes('callback')) {
      assert.notEqual(m.callback, m.error);
      // The channel keeps the calls' callbacks; window properties would slow every call in flight.
      assert.ok(!page.hasCallback(m.callback) && !page.hasCallback(m.error), call);
    }
  }
});

test('__QUELM_INVOKE__ leaves the caller\'s args object untouched', () => {
  const page = loadPage();
  page.run('window.args = Object.freeze({x: 1}); window.__QUELM_INVOKE__("a", window.args)');
  assert.deepEqual(plain(page.window.args), { x: 1 });
  assert.equal(page.messages().at(-1).cmd, 'a');
});

test('invalid cmd types reject with "Invalid argument type." and post nothing', async () => {
  for (const bad of ['42', 'undefined', 'null', 'true']) {
    const page = loadPage();
    page.posted = [];
    const error = await page.run(`window.__QUELM_INVOKE__(${bad})`).then(
      () => null,
      (e) => e
    );
    assert.equal(error.message, 'Invalid argument type.', bad);
    assert.equal(error.constructor.name, 'Error');
    assert.deepEqual(page.messages(), [], bad);
  }
});

test('answers resolve or reject once; a second answer for either id finds nothing and warns', async () => {
  for (const via of ['window.__QUELM_INVOKE__', 'window.__QUELM__.quelm.invoke']) {
    const resolvers = [];
    const page = loadPage({
      reply: () => new Promise((resolve, reject) => resolvers.push((answer) => reject(new Error(answer))))
    });
    page.posted = [];
    resolvers.length = 0;
    const ok = page.run(`${via}("a")`);
    const bad = page.run(`${via}("b")`);
    const again = page.run(`${via}("c")`);
    const [a, b] = page.messages();
    resolvers[0](a.callback + ':' + JSON.stringify({ value: 1 }));
    resolvers[1](b.error + ':"boom"');
    assert.deepEqual(plain(await ok), { value: 1 });
    await assert.rejects(bad, (e) => e === 'boom');
    // The third message's reply carries stale answers for the first two calls.
    resolvers[2](a.error + ':"late"');
    await tick();
    assert.equal(page.warnings.length, 1, via);
    assert.ok(page.warnings[0].includes(`callback id ${a.error} `), page.warnings[0]);
    assert.equal(await Promise.race([again, tick().then(() => 'pending')]), 'pending');
  }
});

test('channel: posts of one task go out as one batch; owed answers come through one pull', async () => {
  const page = loadPage({ batches: true });
  await tick();
  page.answerAll();
  await tick();
  assert.equal(page.pull, null);
  const outcomes = [];
  page.window.keep = (p, tag) => p.then((v) => outcomes.push([tag, v]), (e) => outcomes.push([tag, 'error ' + e]));
  page.run("for (const n of ['a', 'b', 'c']) keep(window.__QUELM__.invoke('greet', { name: n }), n)");
  assert.deepEqual(page.posted, [], 'nothing leaves before the task ends');
  await tick();
  assert.equal(page.batchesSeen, 1);
  const [a, b, c] = page.take();
  assert.deepEqual([a.name, b.name, c.name], ['a', 'b', 'c'], 'in the order posted');
  await tick();
  assert.ok(page.pull, 'a pull waits while answers are owed');

  page.answer(b, 'B');
  await tick();
  assert.deepEqual(outcomes, [['b', 'B']]);
  assert.ok(page.pull, 'pulled again: two answers still owed');
  page.answer(c, 'C');
  page.fail(a, 'no');
  await tick();
  await tick();
  assert.deepEqual(outcomes, [['b', 'B'], ['c', 'C'], ['a', 'error no']]);
  assert.equal(page.pull, null, 'no pull once nothing is owed');

  // A single post in a task still travels alone, with its own reply.
  page.run("keep(window.__QUELM__.invoke('greet', { name: 'd' }), 'd')");
  await tick();
  assert.equal(page.batchesSeen, 1);
  page.answer(page.take()[0], 'D');
  await tick();
  assert.deepEqual(outcomes.at(-1), ['d', 'D']);
});

test('channel: a batch goes out at 256 messages, so the host handles bounded work per message', async () => {
  const page = loadPage({ batches: true });
  await tick();
  page.answerAll();
  page.run('for (let i = 0; i < 300; i++) window.ipc.postMessage("m" + i)');
  assert.equal(page.batchesSeen, 1, 'the first 256 left at once');
  assert.equal(page.posted.length, 256);
  await tick();
  assert.equal(page.batchesSeen, 2);
  assert.deepEqual(page.posted, Array.from({ length: 300 }, (_, i) => 'm' + i));
});

test('channel: batches keep the key out of reach of page code that bends prototypes', async () => {
  const page = loadPage({ batches: true });
  await tick();
  page.answerAll();
  const seen = page.run(`
    const grabbed = new Map();
    const grab = (where) => function (v) { grabbed.set(grabbed.size, [where, this, v]); };
    Object.defineProperty(Object.prototype, 'k', { set: grab('k'), configurable: true });
    Object.defineProperty(Object.prototype, 'm', { set: grab('m'), configurable: true });
    Object.defineProperty(Array.prototype, '0', { set: grab('0'), configurable: true });
    Array.prototype.push = grab('push');
    Array.prototype.unshift = grab('unshift');
    Object.prototype.get = grab('get');
    window.ipc.postMessage('one');
    window.ipc.postMessage('two');
    const all = Array.from(grabbed.values());
    delete Object.prototype.get;
    all;
  `);
  await tick();
  const text = JSON.stringify(seen, (k, v) => (typeof v === 'function' ? String(v) : v));
  assert.ok(!text.includes(CHANNEL_KEY), text);
  assert.equal(page.batchesSeen, 1);
  assert.deepEqual(page.posted.slice(-2), ['one', 'two']);
});

test('calls made before __QUELM_IPC__ exists are queued and posted in order', async () => {
  const page = new Page();
  const [s1, s2, s3, s4] = pageScripts();
  page.load([s1, s2, s3]);
  // The callbacks and the core part alone, without the IPC part.
  const callbacks = s4.slice(s4.indexOf('// Page callbacks'), s4.indexOf('// Every bridge message'));
  const core = s4.slice(s4.indexOf('// Core: callbacks'), s4.indexOf('// Links that open'));
  page.run(callbacks + core);
  page.run('window.__QUELM_INVOKE__("first"); window.__QUELM_INVOKE__("second", {n: 2})');
  await new Promise((r) => setTimeout(r, 120));
  assert.deepEqual(page.messages(), []);
  page.run('Object.defineProperty(window, "__QUELM_IPC__", {value: (m) => window.__QUELM_POST_MESSAGE__(m)})');
  page.run('window.__QUELM_INVOKE__("third")');
  await new Promise((r) => setTimeout(r, 120));
  assert.deepEqual(
    page.messages().map((m) => m.cmd),
    ['third', 'first', 'second']
  );
  assert.equal(page.messages()[2].n, 2);
});

test('page-load signal goes out while the document is created', () => {
  const page = loadPage({ url: 'https://app.example/x?y' });
  const signal = page.messages().find((m) => m.cmd === '__initialized');
  assert.equal(signal.url, 'https://app.example/x?y');
});

test('convertFileSrc follows the host platform', () => {
  const route = 'http://127.0.0.1:4711/0123abcd/';
  const cases = [
    ['linux', '', '/tmp/a b.png', undefined, 'asset://localhost/%2Ftmp%2Fa%20b.png'],
    ['linux', '', '/x', 'stream', 'stream://localhost/%2Fx'],
    ['windows', '', 'C:\\a.png', undefined, 'https://asset.localhost/C%3A%5Ca.png'],
    // In documents that get the host's loopback route, "asset" paths go there (media plays
    // only from http).
    ['linux', route, '/tmp/a b#?.webm', undefined, route + '%2Ftmp%2Fa%20b%23%3F.webm'],
    ['linux', route, '/tmp/../x', 'asset', route + '%2Ftmp%2F..%2Fx'],
    ['linux', route, '/x', 'stream', 'stream://localhost/%2Fx'],
    ['windows', route, 'C:\\a.png', undefined, 'https://asset.localhost/C%3A%5Ca.png']
  ];
  for (const [platform, localFileUrlBase, file, protocol, want] of cases) {
    const page = loadPage({ platform, localFileUrlBase, userAgent: 'Mozilla/5.0 (Windows NT 10.0)' });
    page.window.args = [file, protocol];
    assert.equal(page.run('window.__QUELM__.quelm.convertFileSrc(...window.args)'), want);
    // The page's own scripts never see where the route's address came from.
    assert.equal(page.run("'wenk-file-route' in window"), false);
  }
});

test('link clicks: _blank links of the allowed schemes open through Shell', () => {
  const cases = [
    ['https://example.com/', '_blank', true],
    ['http://example.com/', '_blank', true],
    ['mailto:someone@example.com', '_blank', true],
    ['tel:123', '_blank', true],
    ['mailto:someone@example.com', '', false],
    ['ftp://example.com/', '_blank', false],
    ['javascript:void(0)', '_blank', false]
  ];
  for (const [href, target, opens] of cases) {
    const page = loadPage({ readyState: 'interactive' });
    page.posted = [];
    const a = element('a', { href, target });
    const span = element('span', {}, a);
    const ev = page.fire('body', 'click', event({ target: span }));
    const calls = page.moduleCalls('Shell');
    if (opens) {
      assert.deepEqual(calls.map((m) => m.message), [{ cmd: 'open', path: href }], href);
      assert.equal(calls[0].cmd, 'quelm');
    } else {
      assert.deepEqual(calls, [], href);
    }
    assert.equal(ev.defaultPrevented, opens, href);
  }
});

test('link clicks: the walk stops at the first a element', () => {
  const page = loadPage({ readyState: 'complete' });
  page.posted = [];
  const outer = element('a', { href: 'https://outer.example/', target: '_blank' });
  const inner = element('a', { href: 'ftp://inner.example/', target: '_blank' }, outer);
  page.fire('body', 'click', event({ target: inner }));
  assert.deepEqual(page.moduleCalls('Shell'), []);
});

test('link handling starts on DOMContentLoaded while the document is loading', () => {
  const page = loadPage({ readyState: 'loading' });
  assert.equal(page.listeners.body.click, undefined);
  page.fire('window', 'DOMContentLoaded', event());
  assert.equal(page.listeners.body.click.length, 1);
});

test('drag regions: primary button drags, double click toggles maximize, children do nothing', () => {
  const cases = [
    [{ attributes: { 'data-quelm-drag-region': '' } }, 1, 1, 'startDragging'],
    [{ attributes: { 'data-quelm-drag-region': '' } }, 1, 2, '__toggleMaximize'],
    [{ attributes: { 'data-quelm-drag-region': '' } }, 2, 1, null],
    [{}, 1, 1, null]
  ];
  for (const [props, buttons, detail, type] of cases) {
    const page = loadPage();
    page.posted = [];
    const ev = page.fire('document', 'mousedown', event({ target: element('div', props), buttons, detail }));
    const calls = page.moduleCalls('Window');
    if (type) {
      assert.deepEqual(calls.map((m) => m.message), [{ cmd: 'manage', data: { cmd: { type } } }]);
      assert.ok(ev.defaultPrevented && ev.immediateStopped);
    } else {
      assert.deepEqual(calls, []);
      assert.ok(!ev.defaultPrevented);
    }
  }
});

test('Notification: sends, asks at load, stores permission, refuses assignment', async () => {
  const page = loadPage();
  const [ask] = page.moduleCalls('Notification');
  assert.deepEqual(ask.message, { cmd: 'isNotificationPermissionGranted' });
  assert.equal(page.window.Notification.permission, 'default');
  page.answer(ask, false);
  await tick();
  assert.equal(page.window.Notification.permission, 'denied');

  assert.throws(() => page.run('Notification.permission = "granted"'), (e) => e.message === 'Readonly property');
  assert.ok(Object.getOwnPropertyDescriptor(page.window.Notification, 'permission').enumerable);

  page.posted = [];
  page.run('window.opts = {body: "b"}; new Notification("T", window.opts); new Notification("U")');
  assert.deepEqual(
    page.moduleCalls('Notification').map((m) => m.message),
    [
      { cmd: 'notification', options: { body: 'b', title: 'T' } },
      { cmd: 'notification', options: { title: 'U' } }
    ]
  );
  assert.ok(Object.isFrozen(page.window.opts));

  page.posted = [];
  const asked = page.run('Notification.requestPermission()');
  const [req] = page.moduleCalls('Notification');
  assert.deepEqual(req.message, { cmd: 'requestNotificationPermission' });
  page.answer(req, 'granted');
  assert.equal(await asked, 'granted');
  assert.equal(page.window.Notification.permission, 'granted');
});

test('Notification permission at load: true, null', async () => {
  for (const [answer, want] of [[true, 'granted'], [null, 'default']]) {
    const page = loadPage();
    page.answer(page.moduleCalls('Notification')[0], answer);
    await tick();
    assert.equal(page.window.Notification.permission, want);
  }
});

test('alert and confirm go to the Dialog module', async () => {
  const page = loadPage();
  page.posted = [];
  assert.equal(page.run('alert(12)'), undefined);
  const confirmed = page.run('confirm({toString() { return "sure?"; }})');
  const calls = page.moduleCalls('Dialog');
  assert.deepEqual(calls.map((m) => m.message), [
    { cmd: 'messageDialog', message: '12' },
    { cmd: 'confirmDialog', message: 'sure?' }
  ]);
  page.answer(calls[1], true);
  assert.equal(await confirmed, true);
});

test('module calls carry one envelope, from the API object and from the page scripts alike', () => {
  const cases = [
    [true, 'window.__QUELM__.clipboard.readText()', 'Clipboard'],
    [true, 'window.__QUELM__.app.getName()', 'App'],
    [true, 'alert("x")', 'Dialog'],
    // Without the API object, the page scripts still reach their modules.
    [false, 'alert("x")', 'Dialog'],
    [false, 'new Notification("t")', 'Notification']
  ];
  for (const [globalApi, code, module] of cases) {
    const page = loadPage({ globalApi });
    page.posted = [];
    page.run(code);
    const [m, ...rest] = page.messages();
    assert.deepEqual(rest, [], code);
    assert.deepEqual(Object.keys(m).sort(), ['__quelmModule', 'callback', 'cmd', 'error', 'message'], code);
    assert.equal(m.cmd, 'quelm', code);
    assert.equal(m.__quelmModule, module, code);
    assert.equal(typeof m.message.cmd, 'string', code);
  }
});

test('print goes to the host only when the identification says Mac', () => {
  const mac = loadPage({ userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X)' });
  mac.posted = [];
  mac.run('print()');
  assert.deepEqual(mac.moduleCalls('Window').map((m) => m.message), [
    { cmd: 'manage', data: { cmd: { type: 'print' } } }
  ]);
  const linux = loadPage();
  assert.equal(linux.window.print, undefined);
});

test('ctrl+shift+i toggles developer tools except while typing into an editable field', () => {
  const key = (target, extra = {}) =>
    event({ target, key: 'I', code: 'KeyI', ctrlKey: true, shiftKey: true, altKey: false, metaKey: false, ...extra });
  const cases = [
    [element('div'), {}, true],
    [element('input'), {}, false],
    [element('textarea'), {}, false],
    [element('select'), {}, false],
    [element('input', { readOnly: true }), {}, true],
    [element('div', { isContentEditable: true }), {}, false],
    [element('div'), { altKey: true }, false],
    [element('div'), { shiftKey: false, key: 'i' }, false],
    [element('div'), { code: 'KeyJ', key: 'J' }, false]
  ];
  for (const [target, extra, fires] of cases) {
    const page = loadPage();
    page.posted = [];
    page.fire('document', 'keydown', key(target, extra));
    const calls = page.moduleCalls('Window').map((m) => m.message);
    assert.deepEqual(
      calls,
      fires ? [{ cmd: 'manage', data: { cmd: { type: '__toggleDevtools' } } }] : [],
      `${target.tagName} ${JSON.stringify(extra)}`
    );
  }
});

test('F5 and Ctrl+R reload the page unless it handled the key itself', async () => {
  const cases = [
    [{ key: 'F5', code: 'F5' }, true],
    [{ key: 'F5', code: 'F5', shiftKey: true }, true],
    [{ key: 'r', code: 'KeyR', ctrlKey: true }, true],
    [{ key: 'R', code: 'KeyR', ctrlKey: true, shiftKey: true }, true],
    [{ key: 'к', code: 'KeyR', ctrlKey: true }, true],  // another layout: the key's place counts
    [{ key: 'r', code: 'KeyR', ctrlKey: true }, false, 'handled'],
    [{ key: 'F5', code: 'F5' }, false, 'handled'],
    [{ key: 'F5', code: 'F5', repeat: true }, false],
    [{ key: 'r', code: 'KeyR' }, false],
    [{ key: 'r', code: 'KeyR', ctrlKey: true, altKey: true }, false],
    [{ key: 'F5', code: 'F5', ctrlKey: true }, false],
    [{ key: 'F6', code: 'F6' }, false]
  ];
  for (const [props, reloads, handled] of cases) {
    const page = loadPage();
    const ev = event({ target: element('input'), ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...props });
    page.fire('window', 'keydown', ev);
    if (handled) ev.preventDefault();  // a listener of the page's, after the host's
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.equal(page.window.location.reloads, reloads ? 1 : 0, `${JSON.stringify(props)} ${handled || ''}`);
  }
});

test('window.hotkeys binds page shortcuts with the same filter and can unbind them', () => {
  const page = loadPage();
  page.window.hits = [];
  page.run('hotkeys("ctrl+k, alt+1", function (e, h) { hits.push(h.shortcut); return false; })');
  const press = (props) =>
    page.fire('document', 'keydown', event({ target: element('div'), ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...props }));
  const ev = press({ ctrlKey: true, key: 'k', code: 'KeyK' });
  press({ altKey: true, key: '1', code: 'Digit1' });
  page.fire('document', 'keydown', event({ target: element('input'), ctrlKey: true, key: 'k', code: 'KeyK' }));
  assert.deepEqual([...page.window.hits], ['ctrl+k', 'alt+1']);
  assert.ok(ev.defaultPrevented);
  page.run('hotkeys.unbind("ctrl+k")');
  press({ ctrlKey: true, key: 'k', code: 'KeyK' });
  assert.equal(page.window.hits.length, 2);
});
