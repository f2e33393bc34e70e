import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, tick } from './harness.mjs';

const plain = (value) => JSON.parse(JSON.stringify(value));

function fresh(options) {
  const page = loadPage(options);
  page.posted = [];
  return page;
}

test('module functions send their envelopes', async () => {
  const cases = [
    ['app.getVersion()', 'App', { cmd: 'getAppVersion' }],
    ['app.getName()', 'App', { cmd: 'getAppName' }],
    ['app.getQuelmVersion()', 'App', { cmd: 'getQuelmVersion' }],
    ['app.hide()', 'App', { cmd: 'hide' }],
    ['cli.getMatches()', 'Cli', { cmd: 'cliMatches' }],
    ['process.exit()', 'Process', { cmd: 'exit', exitCode: 0 }],
    ['process.exit(3)', 'Process', { cmd: 'exit', exitCode: 3 }],
    ['process.relaunch()', 'Process', { cmd: 'relaunch' }],
    ['os.type()', 'Os', { cmd: 'osType' }],
    ['os.tempdir()', 'Os', { cmd: 'tempdir' }],
    ['os.locale()', 'Os', { cmd: 'locale' }],
    ['clipboard.writeText("hi")', 'Clipboard', { cmd: 'writeText', data: 'hi' }],
    ['clipboard.readText()', 'Clipboard', { cmd: 'readText', data: null }],
    ['dialog.open()', 'Dialog', { cmd: 'openDialog', options: {} }],
    ['dialog.save({title: "s"})', 'Dialog', { cmd: 'saveDialog', options: { title: 's' } }],
    ['dialog.message("m", "T")', 'Dialog', { cmd: 'messageDialog', message: 'm', title: 'T' }],
    ['dialog.message("m", {type: "error", okLabel: "Go"})', 'Dialog', { cmd: 'messageDialog', message: 'm', type: 'error', buttonLabel: 'Go' }],
    ['dialog.ask("q")', 'Dialog', { cmd: 'askDialog', message: 'q', buttonLabels: ['Yes', 'No'] }],
    ['dialog.confirm("q", {cancelLabel: "Nope"})', 'Dialog', { cmd: 'confirmDialog', message: 'q', buttonLabels: ['Ok', 'Nope'] }],
    ['globalShortcut.unregister("ctrl+k")', 'GlobalShortcut', { cmd: 'unregister', shortcut: 'ctrl+k' }],
    ['globalShortcut.unregisterAll()', 'GlobalShortcut', { cmd: 'unregisterAll' }],
    ['globalShortcut.isRegistered("a")', 'GlobalShortcut', { cmd: 'isRegistered', shortcut: 'a' }],
    ['fs.readTextFile("/a")', 'Fs', { cmd: 'readTextFile', path: '/a', options: {} }],
    ['fs.readBinaryFile("a", {dir: fs.BaseDirectory.AppData})', 'Fs', { cmd: 'readFile', path: 'a', options: { dir: 22 } }],
    ['fs.writeTextFile("a", "hé")', 'Fs', { cmd: 'writeFile', path: 'a', contents: [104, 195, 169], options: {} }],
    ['fs.writeFile({path: "a", contents: "x"}, {dir: 1})', 'Fs', { cmd: 'writeFile', path: 'a', contents: [120], options: { dir: 1 } }],
    ['fs.writeBinaryFile("b", new Uint8Array([1, 2]).buffer)', 'Fs', { cmd: 'writeFile', path: 'b', contents: [1, 2], options: {} }],
    ['fs.writeBinaryFile({path: "b", contents: [3]}, {dir: 2})', 'Fs', { cmd: 'writeFile', path: 'b', contents: [3], options: { dir: 2 } }],
    ['fs.readDir("d", {recursive: true})', 'Fs', { cmd: 'readDir', path: 'd', options: { recursive: true } }],
    ['fs.copyFile("s", "d")', 'Fs', { cmd: 'copyFile', source: 's', destination: 'd', options: {} }],
    ['fs.renameFile("o", "n", {dir: 3})', 'Fs', { cmd: 'renameFile', oldPath: 'o', newPath: 'n', options: { dir: 3 } }],
    ['fs.exists("e")', 'Fs', { cmd: 'exists', path: 'e', options: {} }],
    ['path.appDataDir()', 'Path', { cmd: 'resolvePath', path: '', directory: 22 }],
    ['path.appDir()', 'Path', { cmd: 'resolvePath', path: '', directory: 21 }],
    ['path.logDir()', 'Path', { cmd: 'resolvePath', path: '', directory: 25 }],
    ['path.executableDir()', 'Path', { cmd: 'resolvePath', path: '', directory: 9 }],
    ['path.resolveResource("r")', 'Path', { cmd: 'resolvePath', path: 'r', directory: 17 }],
    ['path.join("a", "b/", "../c")', 'Path', { cmd: 'join', paths: ['a', 'b/', '../c'] }],
    ['path.resolve()', 'Path', { cmd: 'resolve', paths: [] }],
    ['path.basename("x.txt", ".txt")', 'Path', { cmd: 'basename', path: 'x.txt', ext: '.txt' }],
    ['path.isAbsolute("/")', 'Path', { cmd: 'isAbsolute', path: '/' }],
    ['shell.open("https://a.example/", "firefox")', 'Shell', { cmd: 'open', path: 'https://a.example/', with: 'firefox' }],
    ['new shell.Child(42).write("in")', 'Shell', { cmd: 'stdinWrite', pid: 42, buffer: 'in' }],
    ['new shell.Child(42).write(new Uint8Array([9]))', 'Shell', { cmd: 'stdinWrite', pid: 42, buffer: [9] }],
    ['new shell.Child(42).kill()', 'Shell', { cmd: 'killChild', pid: 42 }],
    ['http.getClient({maxRedirections: 0})', 'Http', { cmd: 'createClient', options: { maxRedirections: 0 } }],
    ['new http.Client(5).drop()', 'Http', { cmd: 'dropClient', client: 5 }]
  ];
  for (const [call, module, message] of cases) {
    const page = fresh();
    page.run(`with (window.__QUELM__) { ${call}; }`);
    await tick();
    const calls = page.messages();
    assert.equal(calls.length, 1, call);
    assert.equal(calls[0].cmd, 'quelm', call);
    assert.equal(calls[0].__quelmModule, module, call);
    assert.deepEqual(calls[0].message, message, call);
  }
});

test('platform-dependent values come from the host platform, not the identification', () => {
  const linux = loadPage({ userAgent: 'Mozilla/5.0 (Windows NT 6.3; Win64; x64)' });
  const windows = loadPage({ platform: 'windows' });
  const values = (p) => plain(p.run('[__QUELM__.os.EOL, __QUELM__.path.sep, __QUELM__.path.delimiter]'));
  assert.deepEqual(values(linux), ['\n', '/', ':']);
  assert.deepEqual(values(windows), ['\r\n', '\\', ';']);
});

test('dialog.open freezes the given options', () => {
  const page = fresh();
  page.run('window.o = {multiple: true}; __QUELM__.dialog.open(window.o)');
  assert.ok(Object.isFrozen(page.window.o));
});

test('globalShortcut handlers are persistent callbacks', () => {
  const page = fresh();
  page.window.hits = [];
  page.run('__QUELM__.globalShortcut.registerAll(["a", "b"], (s) => hits.push(s))');
  const [m] = page.messages();
  assert.deepEqual(m.message.shortcuts, ['a', 'b']);
  page.window['_' + m.message.handler]('a');
  page.window['_' + m.message.handler]('b');
  assert.deepEqual(plain(page.window.hits), ['a', 'b']);
});

test('notification namespace uses the Notification replacement', async () => {
  const page = loadPage();
  const [ask] = page.moduleCalls('Notification');
  const pending = page.run('__QUELM__.notification.isPermissionGranted()');
  const [again] = page.moduleCalls('Notification').slice(1);
  assert.deepEqual(again.message, { cmd: 'isNotificationPermissionGranted' });
  page.answer(again, true);
  assert.equal(await pending, true);
  page.answer(ask, false);
  await tick();
  assert.equal(await page.run('__QUELM__.notification.isPermissionGranted()'), false);
  page.posted = [];
  page.run('__QUELM__.notification.sendNotification("just a title"); __QUELM__.notification.sendNotification({title: "t", body: "b"})');
  assert.deepEqual(page.moduleCalls('Notification').map((m) => m.message), [
    { cmd: 'notification', options: { title: 'just a title' } },
    { cmd: 'notification', options: { title: 't', body: 'b' } }
  ]);
});

test('shell Command: spawn dispatches output events, execute collects them', async () => {
  const page = fresh();
  const pending = page.run(`
    const c = new __QUELM__.shell.Command('prog', '--x', {cwd: '/tmp'});
    window.errors = [];
    c.on('error', (e) => errors.push(e));
    c.execute()
  `);
  await tick();
  const [exec] = page.messages();
  assert.deepEqual(
    { ...exec.message, onEventFn: typeof exec.message.onEventFn },
    { cmd: 'execute', program: 'prog', args: ['--x'], options: { cwd: '/tmp' }, onEventFn: 'number' }
  );
  page.answer(exec, 4321);
  const emit = page.window['_' + exec.message.onEventFn];
  emit({ event: 'Stdout', payload: 'a\r' });
  emit({ event: 'Stderr', payload: 'warn' });
  emit({ event: 'Stdout', payload: 'b' });
  emit({ event: 'Error', payload: 'bad line' });
  emit({ event: 'Terminated', payload: { code: 0, signal: null } });
  await assert.rejects(pending, (e) => e === 'bad line');
  assert.deepEqual(plain(page.window.errors), ['bad line']);

  const page2 = fresh();
  const ok = page2.run("__QUELM__.shell.Command.sidecar('s').execute()");
  await tick();
  const [exec2] = page2.messages();
  assert.deepEqual(exec2.message.options, { sidecar: true });
  assert.deepEqual(exec2.message.args, []);
  page2.answer(exec2, 1);
  const emit2 = page2.window['_' + exec2.message.onEventFn];
  emit2({ event: 'Stdout', payload: 'one' });
  emit2({ event: 'Stdout', payload: 'two' });
  emit2({ event: 'Terminated', payload: { code: 2, signal: null } });
  assert.deepEqual(plain(await ok), { code: 2, signal: null, stdout: 'one\ntwo', stderr: '' });
});

test('shell EventEmitter', () => {
  const page = fresh();
  const got = page.run(`
    const e = new __QUELM__.shell.EventEmitter();
    const log = [];
    const a = (x) => log.push('a' + x);
    e.on('x', a).once('x', (x) => log.push('once' + x)).prependListener('x', (x) => log.push('p' + x));
    e.prependOnceListener('x', (x) => log.push('first' + x));
    const had = e.emit('x', 1);
    e.emit('x', 2);
    e.off('x', a);
    [had, e.emit('nothing'), e.listenerCount('x'), log]
  `);
  assert.deepEqual(plain(got), [true, false, 1, ['first1', 'p1', 'a1', 'once1', 'p2', 'a2']]);
});

test('shell EventEmitter: off removes a once listener that has not run yet', () => {
  const page = fresh();
  const got = page.run(`
    const e = new __QUELM__.shell.EventEmitter();
    const log = [];
    const f = (x) => log.push('f' + x);
    const g = (x) => log.push('g' + x);
    e.once('x', f).off('x', f);
    e.prependOnceListener('x', g).removeListener('x', g);
    [e.emit('x', 1), e.listenerCount('x'), log]
  `);
  assert.deepEqual(plain(got), [false, 0, []]);
});

test('http Client.request parses JSON itself', async () => {
  const cases = [
    [{ status: 200, data: '{"a":1}' }, { data: { a: 1 } }],
    [{ status: 200, data: '' }, { data: {} }],
    [{ status: 500, data: 'oops' }, { data: 'oops' }],
    [{ status: 200, data: 'nope' }, { error: /^Failed to parse response `nope` as JSON: .*; try setting the `responseType` option to `ResponseType.Text` or `ResponseType.Binary` if the API does not return a JSON response\.$/ }]
  ];
  for (const [reply, want] of cases) {
    const page = fresh();
    const pending = page.run("new __QUELM__.http.Client(9).get('https://a.example/', {headers: {a: 'b'}})");
    await tick();
    const [req] = page.messages();
    assert.deepEqual(req.message, {
      cmd: 'httpRequest',
      client: 9,
      options: { method: 'GET', url: 'https://a.example/', headers: { a: 'b' }, responseType: 2 }
    });
    page.answer(req, { url: 'https://a.example/', status: reply.status, headers: {}, rawHeaders: {}, data: reply.data });
    if (want.error) {
      await assert.rejects(pending, (e) => want.error.test(e.message));
    } else {
      const response = await pending;
      assert.deepEqual(plain(response.data), want.data);
      assert.equal(response.ok, reply.status === 200);
    }
  }
});

test('http fetch creates one shared client', async () => {
  const page = fresh();
  const first = page.run("__QUELM__.http.fetch('https://a.example/', {responseType: 3})");
  const second = page.run("__QUELM__.http.fetch('https://b.example/', {method: 'POST', body: __QUELM__.http.Body.text('x')})");
  const third = page.run("__QUELM__.http.fetch('https://c.example/', {url: 'https://other.example/', method: undefined})");
  await tick();
  const [create] = page.take();
  assert.equal(create.message.cmd, 'createClient');
  page.answer(create, 77);
  await tick();
  const requests = page.take();
  assert.deepEqual(requests.map((m) => m.message), [
    { cmd: 'httpRequest', client: 77, options: { url: 'https://a.example/', method: 'GET', responseType: 3 } },
    { cmd: 'httpRequest', client: 77, options: { url: 'https://b.example/', method: 'POST', body: { type: 'Text', payload: 'x' }, responseType: 2 } },
    { cmd: 'httpRequest', client: 77, options: { url: 'https://c.example/', method: 'GET', responseType: 2 } }
  ]);
  page.answer(requests[0], { url: 'u', status: 200, headers: {}, rawHeaders: {}, data: [1] });
  page.answer(requests[1], { url: 'u', status: 200, headers: {}, rawHeaders: {}, data: '"s"' });
  assert.deepEqual(plain((await first).data), [1]);
  assert.equal((await second).data, 's');
  page.answer(requests[2], { url: 'u', status: 200, headers: {}, rawHeaders: {}, data: '' });
  assert.deepEqual(plain((await third).data), {});
});

test('http Body constructors', () => {
  const page = fresh();
  const got = page.run(`
    const B = __QUELM__.http.Body;
    [B.form({a: 'x', n: null, b: new Uint8Array([1, 2]), c: {file: '/p', mime: 'text/plain', fileName: 'p'},
             d: {file: new Uint8Array([3]), fileName: 'd'}}),
     B.json({k: 1}), B.bytes(new Uint8Array([4, 5]).buffer), B.bytes([6])]
  `);
  assert.deepEqual(plain(got), [
    {
      type: 'Form',
      payload: {
        a: 'x',
        b: [1, 2],
        c: { file: '/p', mime: 'text/plain', fileName: 'p' },
        d: { file: [3], fileName: 'd' }
      }
    },
    { type: 'Json', payload: { k: 1 } },
    { type: 'Bytes', payload: [4, 5] },
    { type: 'Bytes', payload: [6] }
  ]);
});
