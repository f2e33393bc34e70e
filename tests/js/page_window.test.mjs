import test from 'node:test';
import assert from 'node:assert/strict';
import { EventHost, loadPage, tick } from './harness.mjs';

const plain = (value) => JSON.parse(JSON.stringify(value));

function fresh(options) {
  const page = loadPage(options);
  page.posted = [];
  return page;
}

const manageOf = (page) => page.moduleCalls('Window').map((m) => m.message);

test('size and position classes', () => {
  const page = fresh();
  const got = page.run(`
    const w = window.__QUELM__.window;
    [new w.LogicalSize(1.5, 2), new w.PhysicalSize(200, 100).toLogical(2),
     new w.LogicalPosition(-1, 2), new w.PhysicalPosition(30, -60).toLogical(3),
     w.UserAttentionType.Critical, w.UserAttentionType.Informational,
     new w.PhysicalSize(1, 2).toLogical(2) instanceof w.LogicalSize]
  `);
  assert.deepEqual(plain(got), [
    { type: 'Logical', width: 1.5, height: 2 },
    { type: 'Logical', width: 100, height: 50 },
    { type: 'Logical', x: -1, y: 2 },
    { type: 'Logical', x: 10, y: -20 },
    1,
    2,
    true
  ]);
});

test('manager calls send manage with the handle label and the command record', async () => {
  const cases = [
    ['isVisible()', { type: 'isVisible' }],
    ['center()', { type: 'center' }],
    ['setTitle("T")', { type: 'setTitle', payload: 'T' }],
    ['setResizable(false)', { type: 'setResizable', payload: false }],
    ['setCursorIcon("notAllowed")', { type: 'setCursorIcon', payload: 'notAllowed' }],
    ['setSize(new w.LogicalSize(3, 4))', { type: 'setSize', payload: { type: 'Logical', data: { width: 3, height: 4 } } }],
    ['setMinSize(new w.PhysicalSize(5, 6))', { type: 'setMinSize', payload: { type: 'Physical', data: { width: 5, height: 6 } } }],
    ['setMaxSize()', { type: 'setMaxSize', payload: null }],
    ['setMinSize(null)', { type: 'setMinSize', payload: null }],
    ['setPosition(new w.PhysicalPosition(-7, 8))', { type: 'setPosition', payload: { type: 'Physical', data: { x: -7, y: 8 } } }],
    ['setCursorPosition(new w.LogicalPosition(1, 2))', { type: 'setCursorPosition', payload: { type: 'Logical', data: { x: 1, y: 2 } } }],
    ['setIcon("/icon.png")', { type: 'setIcon', payload: { icon: '/icon.png' } }],
    ['setIcon(new Uint8Array([1, 2, 255]))', { type: 'setIcon', payload: { icon: [1, 2, 255] } }],
    ['requestUserAttention(w.UserAttentionType.Critical)', { type: 'requestUserAttention', payload: { type: 'Critical' } }],
    ['requestUserAttention(2)', { type: 'requestUserAttention', payload: { type: 'Informational' } }],
    ['requestUserAttention(7)', { type: 'requestUserAttention', payload: { type: 'Informational' } }],
    ['requestUserAttention(null)', { type: 'requestUserAttention', payload: null }],
    ['requestUserAttention(0)', { type: 'requestUserAttention', payload: null }],
    ['startDragging()', { type: 'startDragging' }],
    ['close()', { type: 'close' }]
  ];
  for (const [call, cmd] of cases) {
    const page = fresh();
    page.run(`const w = window.__QUELM__.window; new w.WebviewWindow('other', {skip: true}).${call}`);
    await tick();
    assert.deepEqual(manageOf(page), [{ cmd: 'manage', data: { label: 'other', cmd } }], call);
  }
});

test('size and position arguments are checked before sending', async () => {
  const SIZE = 'the `size` argument must be either a LogicalSize or a PhysicalSize instance';
  const POSITION = 'the `position` argument must be either a LogicalPosition or a PhysicalPosition instance';
  const cases = [
    ['setSize({width: 1, height: 2})', SIZE],
    ['setSize()', SIZE],
    ['setMinSize({type: "Other", width: 1, height: 2})', SIZE],
    ['setMaxSize({type: "logical", width: 1, height: 2})', SIZE],
    ['setPosition({x: 1, y: 2})', POSITION],
    ['setCursorPosition(null)', POSITION]
  ];
  for (const [call, text] of cases) {
    const page = fresh();
    const promise = page.run(`const w = window.__QUELM__.window; w.appWindow.${call}`);
    await assert.rejects(promise, (e) => e.message === text, call);
    assert.deepEqual(manageOf(page), [], call);
  }
});

test('getter results are wrapped as physical sizes and positions', async () => {
  const page = fresh();
  const pending = page.run(`
    const w = window.__QUELM__.window.appWindow;
    Promise.all([w.innerSize(), w.outerPosition(), w.isFocused()]).then(
      ([size, pos, focused]) => [size instanceof window.__QUELM__.window.PhysicalSize,
        size.toLogical(2), pos, focused])
  `);
  const [size, pos, focused] = page.moduleCalls('Window');
  assert.equal(size.message.data.label, 'main');
  page.answer(size, { width: 800, height: 600 });
  page.answer(pos, { x: -5, y: 10 });
  page.answer(focused, true);
  assert.deepEqual(plain(await pending), [
    true,
    { type: 'Logical', width: 400, height: 300 },
    { type: 'Physical', x: -5, y: 10 },
    true
  ]);
});

test('monitor functions send manage without a label and map the records', async () => {
  const page = fresh();
  const pending = page.run(`
    const w = window.__QUELM__.window;
    Promise.all([w.currentMonitor(), w.primaryMonitor(), w.availableMonitors()])
  `);
  const calls = page.moduleCalls('Window');
  assert.deepEqual(calls.map((m) => m.message), [
    { cmd: 'manage', data: { cmd: { type: 'currentMonitor' } } },
    { cmd: 'manage', data: { cmd: { type: 'primaryMonitor' } } },
    { cmd: 'manage', data: { cmd: { type: 'availableMonitors' } } }
  ]);
  const monitor = { name: 'M', size: { width: 10, height: 20 }, position: { x: 1, y: 2 }, scaleFactor: 1.5 };
  page.answer(calls[0], monitor);
  page.answer(calls[1], null);
  page.answer(calls[2], [monitor]);
  const mapped = {
    name: 'M',
    scaleFactor: 1.5,
    position: { type: 'Physical', x: 1, y: 2 },
    size: { type: 'Physical', width: 10, height: 20 }
  };
  assert.deepEqual(plain(await pending), [mapped, null, [mapped]]);
});

test('getCurrent, getAll, appWindow and getByLabel come from the metadata without host calls', () => {
  const page = fresh({ label: 'b', labels: ['main', 'b'] });
  const got = page.run(`
    const w = window.__QUELM__.window;
    [w.getCurrent().label, w.getAll().map((x) => x.label), w.appWindow.label,
     w.WebviewWindow.getByLabel('main').label, w.WebviewWindow.getByLabel('zzz'),
     w.appWindow instanceof w.WindowManager, w.appWindow instanceof w.WebviewWindowHandle]
  `);
  assert.deepEqual(plain(got), ['b', ['main', 'b'], 'b', 'main', null, true, true]);
  assert.deepEqual(page.messages(), []);
});

test('getFocusedWindow asks each listed window in order', async () => {
  const page = fresh({ label: 'a', labels: ['a', 'b', 'c'] });
  const pending = page.run('window.__QUELM__.window.WebviewWindow.getFocusedWindow()');
  await tick();
  let [q] = page.take();
  assert.deepEqual(q.message.data, { label: 'a', cmd: { type: 'isFocused' } });
  page.answer(q, false);
  await tick();
  [q] = page.take();
  assert.equal(q.message.data.label, 'b');
  page.answer(q, true);
  assert.equal((await pending).label, 'b');
});

test('WebviewWindow create: options sent with the label, created or error local events', async () => {
  for (const [outcome, value] of [['answer', null], ['fail', 'a window with label `x` already exists']]) {
    const page = fresh();
    page.window.log = [];
    page.run(`
      const x = new window.__QUELM__.window.WebviewWindow('x', {url: 'https://a.example/', alwaysOnTop: true});
      x.once('quelm://created', (e) => log.push(['created', e]));
      x.once('quelm://error', (e) => log.push(['error', e]));
      x.listen('quelm://error', (e) => log.push(['error-listen', e.payload]));
    `);
    const [create] = page.moduleCalls('Window');
    assert.deepEqual(create.message, {
      cmd: 'createWebview',
      data: { options: { label: 'x', url: 'https://a.example/', alwaysOnTop: true } }
    });
    page[outcome](create, value);
    await tick();
    await tick();
    const expected =
      outcome === 'answer'
        ? [['created', { event: 'quelm://created', id: -1, windowLabel: 'x' }]]
        : [
            ['error', { event: 'quelm://error', id: -1, windowLabel: 'x', payload: value }],
            ['error-listen', value]
          ];
    assert.deepEqual(plain(page.window.log), expected);
    // Local events never reach the host.
    assert.deepEqual(page.moduleCalls('Event'), []);
  }
});

test('local event handlers: once fires once, unlisten removes only its handler', async () => {
  const page = fresh();
  page.window.log = [];
  await page.run(`
    (async () => {
      const h = new window.__QUELM__.window.WebviewWindowHandle('h');
      await h.once('quelm://created', () => log.push('once'));
      const off = await h.listen('quelm://created', () => log.push('a'));
      await h.listen('quelm://created', () => log.push('b'));
      await h.emit('quelm://created');
      off();
      off();
      await h.emit('quelm://created');
    })()
  `);
  assert.deepEqual(plain(page.window.log), ['once', 'a', 'b', 'b']);
  assert.deepEqual(page.messages(), []);
});

test('skip:false is not sent as a window option', () => {
  const page = fresh();
  page.run("new window.__QUELM__.window.WebviewWindow('y', {skip: false, title: 't'})");
  assert.deepEqual(page.moduleCalls('Window')[0].message.data.options, { label: 'y', title: 't' });
});

test('handle listen and emit carry the handle label', () => {
  const page = fresh();
  page.run(`
    const h = new window.__QUELM__.window.WebviewWindow('z', {skip: true});
    h.listen('e', () => {});
    h.emit('e', 5);
  `);
  const msgs = page.moduleCalls('Event').map((m) => m.message);
  assert.equal(msgs[0].cmd, 'listen');
  assert.equal(msgs[0].windowLabel, 'z');
  assert.deepEqual(msgs[1], { cmd: 'emit', event: 'e', payload: 5, windowLabel: 'z' });
});

test('onCloseRequested closes the window unless the handler prevents it', async () => {
  for (const [handler, closes] of [
    ['() => {}', true],
    ['(e) => e.preventDefault()', false],
    ['async (e) => { await null; e.preventDefault(); }', false],
    ['(e) => { log.push([e.event, e.windowLabel, typeof e.id, e.isPreventDefault()]); }', true]
  ]) {
    const page = fresh();
    const host = new EventHost([page]);
    page.window.log = [];
    page.run(`window.__QUELM__.window.appWindow.onCloseRequested(${handler})`);
    const [listen] = page.moduleCalls('Event');
    assert.deepEqual([listen.message.event, listen.message.windowLabel], ['quelm://close-requested', 'main']);
    await host.settle();
    host.deliver(page, 'quelm://close-requested', 'main', null);
    await tick();
    await tick();
    const closing = manageOf(page).filter((m) => m.data.cmd.type === 'close');
    assert.deepEqual(closing, closes ? [{ cmd: 'manage', data: { label: 'main', cmd: { type: 'close' } } }] : [], handler);
    if (handler.includes('log.push')) {
      assert.deepEqual(plain(page.window.log), [['quelm://close-requested', 'main', 'number', false]]);
    }
  }
});

test('event wrappers turn payloads into the documented shapes', async () => {
  const page = fresh();
  const host = new EventHost([page]);
  page.window.log = [];
  page.run(`
    const w = window.__QUELM__.window.appWindow;
    w.onResized((e) => log.push(['resized', e.payload, e.payload.constructor.name]));
    w.onMoved((e) => log.push(['moved', e.payload, e.payload.constructor.name]));
    w.onFocusChanged((e) => log.push(['focus', e.payload]));
    w.onFileDropEvent((e) => log.push(['drop', e.payload]));
    w.onScaleChanged((e) => log.push(['scale', e.payload]));
    w.onMenuClicked((e) => log.push(['menu', e.payload]));
    w.onThemeChanged((e) => log.push(['theme', e.payload]));
  `);
  await host.settle();
  const events = page.window.__QUELM__.event.QuelmEvent;
  const deliveries = [
    [events.WINDOW_RESIZED, { width: 3, height: 4 }],
    [events.WINDOW_MOVED, { x: -1, y: 2 }],
    [events.WINDOW_FOCUS, null],
    [events.WINDOW_BLUR, null],
    [events.WINDOW_FILE_DROP, ['/a']],
    [events.WINDOW_FILE_DROP_HOVER, ['/b']],
    [events.WINDOW_FILE_DROP_CANCELLED, null],
    [events.WINDOW_SCALE_FACTOR_CHANGED, { scaleFactor: 2, size: { width: 1, height: 1 } }],
    [events.MENU, 'item'],
    [events.WINDOW_THEME_CHANGED, 'dark']
  ];
  for (const [name, payload] of deliveries) host.deliver(page, name, 'main', payload);
  assert.deepEqual(plain(page.window.log), [
    ['resized', { type: 'Physical', width: 3, height: 4 }, 'PhysicalSize'],
    ['moved', { type: 'Physical', x: -1, y: 2 }, 'PhysicalPosition'],
    ['focus', true],
    ['focus', false],
    ['drop', { type: 'drop', paths: ['/a'] }],
    ['drop', { type: 'hover', paths: ['/b'] }],
    ['drop', { type: 'cancel' }],
    ['scale', { scaleFactor: 2, size: { width: 1, height: 1 } }],
    ['menu', 'item'],
    ['theme', 'dark']
  ]);
});

test('onFocusChanged and onFileDropEvent return one remover for all their listeners', async () => {
  const page = fresh();
  const host = new EventHost([page]);
  const pending = page.run(`
    Promise.all([window.__QUELM__.window.appWindow.onFocusChanged(() => {}),
                 window.__QUELM__.window.appWindow.onFileDropEvent(() => {})])`);
  await host.settle();
  const [focusOff, dropOff] = await pending;
  focusOff();
  dropOff();
  const unlistened = page.moduleCalls('Event').map((m) => m.message).filter((m) => m.cmd === 'unlisten');
  assert.deepEqual(unlistened.map((m) => m.event).sort(), [
    'quelm://blur', 'quelm://file-drop', 'quelm://file-drop-cancelled', 'quelm://file-drop-hover', 'quelm://focus'
  ]);
});
