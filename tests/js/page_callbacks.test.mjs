import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, tick } from './harness.mjs';

// Both invoke paths keep their callbacks as random window ids; the random source here repeats ids.
const invokers = [
  ['__QUELM_INVOKE__', (name) => `window.__QUELM_INVOKE__("greet", {name: "${name}"})`],
  ['quelm.invoke', (name) => `window.__QUELM__.quelm.invoke("greet", {name: "${name}"})`]
];

for (const [label, call] of invokers) {
  test(`${label}: a drawn id that is still in use is drawn again, and every call gets its own answer`, async () => {
    const page = loadPage();
    page.posted = [];
    // First call: 5 then 5 again (its own callback) -> 6. Second call: 5, 6 taken -> 7; 7 taken -> 8.
    page.ids = [5, 5, 6, 5, 6, 7, 7, 8];
    const outcomes = [];
    page.window.keep = (p, name) =>
      p.then(
        (v) => outcomes.push([name, 'ok', v]),
        (e) => outcomes.push([name, 'error', e])
      );
    page.run(`keep(${call('a')}, "a"); keep(${call('b')}, "b")`);
    const [first, second] = page.take();
    assert.deepEqual([first.callback, first.error, second.callback, second.error], [5, 6, 7, 8]);

    page.answer(second, 'Hello, b');
    page.fail(first, 'no a');
    await tick();
    assert.deepEqual(outcomes, [
      ['b', 'ok', 'Hello, b'],
      ['a', 'error', 'no a']
    ]);
    for (const id of [5, 6, 7, 8]) assert.equal(page.hasCallback(id), false);
  });
}

test('transformCallback never replaces a live callback of the same id', () => {
  const page = loadPage();
  page.ids = [9, 9, 9, 10];
  const seen = [];
  page.window.record = (tag) => (v) => seen.push([tag, v]);
  const one = page.run('window.__QUELM__.transformCallback(record("one"))');
  const two = page.run('window.__QUELM__.transformCallback(record("two"), true)');
  assert.deepEqual([one, two], [9, 10]);
  page.window['_' + one](1);
  page.window['_' + two](2);
  assert.deepEqual(seen, [
    ['one', 1],
    ['two', 2]
  ]);
  assert.equal(page.hasCallback(one), true);
  assert.equal(page.hasCallback(two), false);
});

test('transformCallback does not take the id of a pending invoke call, whose answer would go astray', async () => {
  const page = loadPage();
  page.posted = [];
  page.ids = [21, 22, 21, 22, 23];
  const outcomes = [];
  page.window.keep = (p) => p.then((v) => outcomes.push(['call', v]));
  page.window.record = (v) => outcomes.push(['callback', v]);
  page.run('keep(window.__QUELM__.quelm.invoke("greet", {name: "a"}))');
  const [call] = page.take();
  assert.deepEqual([call.callback, call.error], [21, 22]);
  assert.equal(page.run('window.__QUELM__.transformCallback(record)'), 23);
  page.answer(call, 'Hello, a');
  page.window._23('tick');
  await tick();
  assert.deepEqual(outcomes, [
    ['callback', 'tick'],
    ['call', 'Hello, a']
  ]);
});

test('answers that carry bytes give the page arrays of numbers, alone or as a member', async () => {
  const page = loadPage();
  page.posted = [];
  const base64 = Buffer.from([0, 7, 255, 128]).toString('base64');
  const outcomes = [];
  page.window.keep = (p) => p.then((v) => outcomes.push(v));
  // A getter on the prototype may not take the member: it is defined on the value itself.
  page.run(`Object.defineProperty(Object.prototype, 'data', { set() { throw new Error('set'); }, configurable: true });
    keep(window.__QUELM_INVOKE__('a')); keep(window.__QUELM_INVOKE__('b')); keep(window.__QUELM_INVOKE__('c'))`);
  const [whole, member, empty] = page.take();
  page.replyText(whole, whole.callback + ';;' + base64 + ';');
  page.replyText(member, member.callback + ';data;' + base64 + ';{"status":200,"url":"u;v"}');
  page.replyText(empty, empty.callback + ';data;;{}');
  await tick();
  assert.deepEqual(JSON.parse(JSON.stringify(outcomes)), [
    [0, 7, 255, 128],
    { status: 200, url: 'u;v', data: [0, 7, 255, 128] },
    { data: [] }
  ]);
  assert.equal(Object.keys(outcomes[1]).join(), 'status,url,data');
});
