// Round-trip measurements inside the page. The harness puts window.__BENCH__ =
// {mode: "bridge" | "raw", sizes, n, rounds, chunk, warmup} before this script.
//   bridge: window.__QUELM__.quelm.invoke("greet", {name}) through the launcher's page bridge;
//   raw:    JSON text of the same shape posted to the bare "echo" handler, which evaluates it
//           straight back as the argument of window.__echo;
//   raw_callbacks: the same echo, but the page keeps two one-shot functions per call as window
//           properties under random ids (the bridge's former scheme), to show what that
//           bookkeeping costs by itself.
// Results go to POST /report as one JSON object.
//
// With config.session the page runs nothing by itself: it offers window.__benchSession for the
// harness to drive one step at a time (it measures the programs' memory between the steps).
(function () {
  'use strict';
  var config = window.__BENCH__;

  function report(body) {
    return fetch('/report', { method: 'POST', body: JSON.stringify(body) });
  }

  function bridgeSender() {
    var invoke = window.__QUELM__.quelm.invoke;
    return {
      send: function (name) {
        return invoke('greet', { name: name });
      },
      expected: function (name) {
        return 'Hello, ' + name + "! You've been greeted from Oskal111!";
      },
      // A big string answer: read_file of the file the harness put in the data folder.
      big: function (size) {
        return invoke('read_file', { path: 'big-' + size + '.txt' });
      }
    };
  }

  function rawSender() {
    var handler = window.webkit.messageHandlers.echo;
    var pending = new Map();
    var next = 1;
    window.__echo = function (message) {
      var resolve = pending.get(message.callback);
      pending.delete(message.callback);
      resolve(message.name);
    };
    return {
      send: function (name) {
        return new Promise(function (resolve) {
          var id = next;
          next += 2;
          pending.set(id, resolve);
          handler.postMessage(JSON.stringify({ cmd: 'greet', name: name, callback: id, error: id + 1 }));
        });
      },
      expected: function (name) {
        return name;
      }
    };
  }

  // The same echo through the reply channel: the promise of postMessage resolves with the text.
  function rawReplySender() {
    var handler = window.webkit.messageHandlers.echo;
    var next = 1;
    return {
      send: function (name) {
        var id = next;
        next += 2;
        return handler.postMessage(JSON.stringify({ cmd: 'greet', name: name, callback: id, error: id + 1 }))
          .then(function (text) {
            return JSON.parse(text).name;
          });
      },
      expected: function (name) {
        return name;
      }
    };
  }

  function rawCallbackSender() {
    var handler = window.webkit.messageHandlers.echo;
    function transformCallback(callback) {
      var prop = '_' + window.crypto.getRandomValues(new Uint32Array(1))[0];
      Object.defineProperty(window, prop, {
        value: function (result) {
          Reflect.deleteProperty(window, prop);
          return callback(result);
        },
        writable: false,
        configurable: true
      });
      return prop;
    }
    window.__echo = function (message) {
      var f = window[message.callback];
      if (typeof f === 'function') f(message.name);
    };
    return {
      send: function (name) {
        return new Promise(function (resolve, reject) {
          var callback = transformCallback(function (result) {
            resolve(result);
            Reflect.deleteProperty(window, error);
          });
          var error = transformCallback(function (e) {
            reject(e);
            Reflect.deleteProperty(window, callback);
          });
          handler.postMessage(JSON.stringify({ cmd: 'greet', name: name, callback: callback, error: error }));
        });
      },
      expected: function (name) {
        return name;
      }
    };
  }

  // The smallest step performance.now() shows: browsers coarsen it, which decides whether one
  // call can be timed alone.
  function timerStep() {
    var step = Infinity;
    for (var i = 0; i < 200; i++) {
      var a = performance.now();
      var b = a;
      while (b === a) b = performance.now();
      step = Math.min(step, b - a);
    }
    return step;
  }

  function stats(values) {
    var sorted = values.slice().sort(function (x, y) {
      return x - y;
    });
    var at = function (q) {
      return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    };
    var sum = values.reduce(function (s, v) {
      return s + v;
    }, 0);
    return { median: at(0.5), mean: sum / values.length, p10: at(0.1), p90: at(0.9), count: values.length };
  }

  function name(size) {
    return 'n'.repeat(size);
  }

  async function check(sender, size) {
    var value = await sender.send(name(size));
    if (value !== sender.expected(name(size))) {
      throw new Error('unexpected answer for size ' + size + ': ' + String(value).slice(0, 200));
    }
  }

  // One call at a time. Timed per chunk of calls (per-message time = chunk time / chunk size),
  // so a coarse timer still gives a usable median; the mean is total time / n.
  async function sequential(sender, size, n, chunk) {
    var text = name(size);
    var perMessage = [];
    var start = performance.now();
    for (var done = 0; done < n; done += chunk) {
      var count = Math.min(chunk, n - done);
      var t0 = performance.now();
      for (var i = 0; i < count; i++) await sender.send(text);
      perMessage.push(((performance.now() - t0) * 1000) / count);
    }
    var total = performance.now() - start;
    var s = stats(perMessage);
    return { median_us: s.median, mean_us: (total * 1000) / n, p10_us: s.p10, p90_us: s.p90, chunks: s.count };
  }

  // Waits for every call of a round. A call whose answer reached another call's callback never
  // settles, so the round ends once nothing has settled for quietMs; such calls count as lost,
  // answers that rejected or carried the wrong value as wrong. The round lasts until its last answer.
  function settle(calls, expected, quietMs) {
    return new Promise(function (done) {
      var settled = 0;
      var wrong = 0;
      var last = performance.now();
      var finished = false;
      var timer = setInterval(function () {
        if (performance.now() - last > quietMs) finish();
      }, 250);
      function finish() {
        if (finished) return;
        finished = true;
        clearInterval(timer);
        done({ end: last, wrong: wrong, lost: calls.length - settled });
      }
      function one(ok, value) {
        settled++;
        if (!ok || value !== expected) wrong++;
        last = performance.now();
        if (settled === calls.length) finish();
      }
      calls.forEach(function (call) {
        call.then(
          function (v) {
            one(true, v);
          },
          function (e) {
            one(false, e);
          }
        );
      });
    });
  }

  // n calls posted at once, awaited together; per-message time = round time / n.
  async function inFlight(sender, size, n, rounds) {
    var text = name(size);
    var expected = sender.expected(text);
    var perMessage = [];
    var wrong = 0;
    var lost = 0;
    for (var r = 0; r < rounds; r++) {
      var calls = new Array(n);
      var t0 = performance.now();
      for (var i = 0; i < n; i++) calls[i] = sender.send(text);
      // Generous: under load the answers of a large round can arrive in one late burst.
      var outcome = await settle(calls, expected, 20000);
      perMessage.push(((outcome.end - t0) * 1000) / n);
      wrong += outcome.wrong;
      lost += outcome.lost;
    }
    var s = stats(perMessage);
    return { median_us: s.median, mean_us: s.mean, rounds: perMessage, wrong: wrong, lost: lost };
  }

  // The page-side work of one bridge call, timed without the host: drawing and keeping the
  // call's ids, the message text, and reading an answer of the reply's shape; next to it, the
  // script the evaluate-echo's host has the page compile and run per answer. Per call, in µs,
  // over n calls.
  function breakdown(size, n) {
    var text = name(size);
    var register = window.__QUELM_CALLS__.register;
    var nothing = function () {};
    var answer = JSON.stringify('Hello, ' + text + "! You've been greeted from Oskal111!");
    var replacer = function (_key, value) {
      return value instanceof Map ? {} : value;
    };
    var perCall = function (fn) {
      var t0 = performance.now();
      for (var i = 0; i < n; i++) fn(i);
      return ((performance.now() - t0) * 1000) / n;
    };
    return {
      size: size,
      // These calls stay in the channel's table unanswered; the round trips ran before.
      ids_us: perCall(function () {
        register(nothing, nothing);
      }),
      message_text_us: perCall(function (i) {
        JSON.stringify(Object.assign({ cmd: 'greet', callback: i, error: i + 1 }, { name: text }), replacer);
      }),
      answer_us: perCall(function (i) {
        var reply = i + ':' + answer;
        var colon = reply.indexOf(':');
        JSON.parse(reply.slice(colon + 1));
      }),
      raw_answer_script_us: perCall(function (i) {
        (0, eval)('(function(m){})(' + JSON.stringify({ cmd: 'greet', name: text, callback: i, error: i + 1 }) + ');');
      })
    };
  }

  async function run() {
    var senders = { bridge: bridgeSender, raw: rawSender, raw_reply: rawReplySender, raw_callbacks: rawCallbackSender };
    var sender = senders[config.mode]();
    var result = { mode: config.mode, timer_step_ms: timerStep(), sizes: [] };
    for (var i = 0; i < config.warmup; i++) await sender.send(name(16));
    for (var k = 0; k < config.sizes.length; k++) {
      var size = config.sizes[k];
      await check(sender, size);
      var seq = await sequential(sender, size, config.n, config.chunk);
      var flight = await inFlight(sender, size, config.n, config.rounds);
      result.sizes.push({ size: size, sequential: seq, in_flight: flight });
    }
    if (config.breakdown && config.mode === 'bridge') {
      result.breakdown = config.sizes.map(function (size) {
        return breakdown(size, config.n);
      });
    }
    return result;
  }

  // Steps for the harness (see the top). Each resolves with its figures as JSON-ready values.
  function session() {
    var sender = { bridge: bridgeSender, raw: rawSender, raw_reply: rawReplySender, raw_callbacks: rawCallbackSender }[
      config.mode
    ]();
    var texts = {};
    return {
      // n greet calls of a short name, `batch` in flight at a time.
      calls: async function (n, batch) {
        var text = name(16);
        var expected = sender.expected(text);
        var wrong = 0;
        var lost = 0;
        var t0 = performance.now();
        for (var done = 0; done < n; done += batch) {
          var calls = new Array(Math.min(batch, n - done));
          for (var i = 0; i < calls.length; i++) calls[i] = sender.send(text);
          var outcome = await settle(calls, expected, 20000);
          wrong += outcome.wrong;
          lost += outcome.lost;
        }
        return { ms: performance.now() - t0, wrong: wrong, lost: lost };
      },
      // n calls posted at once and awaited together, `rounds` times: each round's total time.
      burst: async function (n, rounds) {
        var text = name(16);
        var expected = sender.expected(text);
        var result = { ms: [], wrong: 0, lost: 0 };
        for (var r = 0; r < rounds; r++) {
          var calls = new Array(n);
          var t0 = performance.now();
          for (var i = 0; i < n; i++) calls[i] = sender.send(text);
          var outcome = await settle(calls, expected, 20000);
          result.ms.push(outcome.end - t0);
          result.wrong += outcome.wrong;
          result.lost += outcome.lost;
        }
        return result;
      },
      // The text of a big answer, from the server (the same bytes as the file read_file reads).
      load: async function (size) {
        var response = await fetch('/big/' + size, { cache: 'no-store' });
        texts[size] = await response.text();
        return texts[size].length;
      },
      // `count` big string answers one at a time: the bridge reads the file, the echoes carry the
      // same text. Each answer is compared with the text; per-call times in ms.
      big: async function (size, count) {
        var text = texts[size];
        var ms = [];
        for (var i = 0; i < count; i++) {
          var t0 = performance.now();
          var value = await (config.mode === 'bridge' ? sender.big(size) : sender.send(text));
          ms.push(performance.now() - t0);
          if (value !== text) {
            throw new Error('wrong answer for ' + size + ' B: ' + String(value).length + ' characters, ' +
              'starting ' + String(value).slice(0, 100));
          }
        }
        return ms;
      },
      drop: function () {
        texts = {};
      }
    };
  }

  if (config.session) {
    window.__benchSession = session();
    return;
  }
  run().then(report, function (e) {
    report({ mode: config.mode, error: e && e.message !== undefined ? e.message : String(e) });
  });
})();
