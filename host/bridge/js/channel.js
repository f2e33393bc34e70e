// Channel script: the page's only way to hand a string to the host, and the way answers come
// back. Each answer is "<callback id>:<JSON value>", or, for a value that holds an array of
// bytes, "<callback id>;<member>;<base64 of the bytes>;<JSON of the rest>": the bytes become an
// array of numbers, the whole value when the JSON is empty, else that member of its object.
//
// Strings posted in one task go out together when the task ends: one alone as key + string
// (the engine's promise of the message carries its answer, or nothing), several as one batch
// {k: key, m: [strings]}. The promise of a batch carries one text, owed and the answers joined
// by U+0001 (which no answer holds: JSON escapes it): the answers ready at once, and how many
// answers of batches the host still owes. While it owes any, one pull {k: key} waits at the host
// and settles the same way when they come.
// The host's text comes as the message of the error the promise rejects with (plain text all
// the way, no script value made at the host); a promise that fulfils carries nothing.
// The key only ever goes into a string or an object made here, which page code never sees.
(function () {
  // The host drops every message that does not start with this key. It lives only in this
  // closure and goes straight to the engine's own function, bound before any page code runs,
  // so neither the page nor its frames can read it.
  var key = __WENK_CHANNEL_KEY__;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  var post = handler ? handler.postMessage.bind(handler) : function () {};
  // Taken now, so that later page code cannot bend how messages go out and answers are read.
  var parse = JSON.parse;
  var apply = Reflect.apply;
  var then = Promise.prototype.then;
  var split = String.prototype.split;
  var ownDescriptor = Reflect.getOwnPropertyDescriptor;
  var define = Reflect.defineProperty;
  var fromBase64 = window.atob.bind(window);
  var later = window.queueMicrotask.bind(window);
  var random = window.crypto.getRandomValues.bind(window.crypto);

  // A batch this big goes out at once, so the host's share of one turn stays small.
  var BATCH_MESSAGES = 256;
  var BATCH_CHARS = 1 << 20;

  // The pending calls of the page's invoke functions, by callback and error id (as text). They
  // live here and not as window properties: each property added to or deleted from the window
  // costs time in proportion to how many it already has, so calls in flight slowed each other.
  var calls = new Map();

  // A random id that no pending call and no window callback holds; transformCallback draws here
  // too, so that a window callback never takes the id of a pending call.
  function drawId() {
    var id;
    do {
      id = String(random(new Uint32Array(1))[0]);
    } while (calls.has(id) || ('_' + id) in window);
    return id;
  }

  // The ids of one call that settles a promise; the first answer for either settles it and
  // frees both.
  function register(resolve, reject) {
    var entry = { callback: drawId(), error: null, resolve: resolve, reject: reject };
    calls.set(entry.callback, entry);
    entry.error = drawId();
    calls.set(entry.error, entry);
    return { callback: Number(entry.callback), error: Number(entry.error) };
  }

  // The array of numbers of a base64 text (the page API hands out arrays of numbers).
  function bytesOf(base64) {
    var text = fromBase64(base64);
    var n = text.length;
    var out = [];
    for (var i = 0; i < n; i++) out[i] = text.charCodeAt(i);
    return out;
  }

  // The value of an answer after its id and separator.
  function valueOf(answer, at) {
    if (answer[at] === ':') return parse(answer.slice(at + 1));
    var first = answer.indexOf(';', at + 1);
    var second = answer.indexOf(';', first + 1);
    var bytes = bytesOf(answer.slice(first + 1, second));
    if (second === answer.length - 1) return bytes;
    var value = parse(answer.slice(second + 1));
    define(value, answer.slice(at + 1, first),
      { __proto__: null, value: bytes, writable: true, enumerable: true, configurable: true });
    return value;
  }

  // A call of the invoke functions settles its promise; any other id is a window callback, as
  // an answer script would call it, or a warning.
  function settle(answer) {
    if (typeof answer !== 'string' || answer === '') return;
    var at = 0;
    while (answer[at] !== ':' && answer[at] !== ';' && at < answer.length) at++;
    var id = answer.slice(0, at);
    var call = calls.get(id);
    if (call !== undefined) {
      calls.delete(call.callback);
      calls.delete(call.error);
      (id === call.callback ? call.resolve : call.reject)(valueOf(answer, at));
      return;
    }
    var f = window['_' + id];
    if (typeof f === 'function') {
      f(valueOf(answer, at));
    } else {
      console.warn("[QUELM] Couldn't find callback id " + id +
        ' in window. This happens when the app is reloaded while Oskal is running an asynchronous operation.');
    }
  }

  // The host's text of a reply: the message of the error its promise rejects with.
  function textOf(error) {
    var message = error !== null && typeof error === 'object' ? ownDescriptor(error, 'message') : undefined;
    return message !== undefined && typeof message.value === 'string' ? message.value : undefined;
  }

  // Runs f with the host's text of a message's reply, or with undefined when it carries none.
  function whenAnswered(reply, f) {
    apply(then, reply, [function () { f(undefined); }, function (error) { f(textOf(error)); }]);
  }

  var owed = 0;
  var pulling = false;

  function pull() {
    pulling = true;
    var reply = post({ k: key });
    if (reply) {
      whenAnswered(reply, function (list) {
        pulling = false;
        settleList(list);
      });
    } else {
      pulling = false;
    }
  }

  // The reply of a batch or a pull: owed, then the answers, joined by U+0001.
  function settleList(list) {
    if (typeof list !== 'string') return;
    var answers = apply(split, list, ['\u0001']);
    owed = Number(answers[0]);
    for (var i = 1; i < answers.length; i++) settle(answers[i]);
    if (owed > 0 && !pulling) pull();
  }

  var queue = null;
  var queuedChars = 0;

  function flush() {
    var batch = queue;
    if (batch === null) return;
    queue = null;
    // A single message's reply is its answer; a batch's the list of what is ready.
    var single = batch.length === 1;
    var reply = single ? post(key + batch[0]) : post({ k: key, m: batch });
    if (reply) whenAnswered(reply, single ? settle : settleList);
  }

  function send(s) {
    var first = queue === null;
    if (first) {
      queue = [];
      queuedChars = 0;
    }
    // Defined, not set: setters page code put on the array prototype never see the messages.
    define(queue, queue.length, { __proto__: null, value: s, writable: true, enumerable: true, configurable: true });
    queuedChars += s.length;
    if (queue.length >= BATCH_MESSAGES || queuedChars >= BATCH_CHARS) {
      flush();
    } else if (first) {
      later(flush);
    }
  }

  Object.defineProperty(window, '__QUELM_CALLS__', { value: Object.freeze({ register: register, drawId: drawId }) });

  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (s) {
        send(String(s));
      }
    })
  });

  // Borderless windows resize from their edges; the host decides whether these matter.
  window.addEventListener('mousedown', function (e) {
    if (e.buttons === 1) {
      window.ipc.postMessage('__WEBVIEW_LEFT_MOUSE_DOWN__');
    }
  });
  window.addEventListener('mousemove', function () {
    window.ipc.postMessage('__WEBVIEW_MOUSE_MOVE__');
  });
})();
