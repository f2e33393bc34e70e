// Channel script: the page's only way to hand a string to the host, and the way answers come
// back: the engine's promise of each message settles with "<callback id>:<JSON value>" when the
// host answers through it, or with nothing.
(function () {
  // The host drops every message that does not start with this key. It lives only in this
  // closure and goes straight to the engine's own function, bound before any page code runs,
  // so neither the page nor its frames can read it.
  var key = __WENK_CHANNEL_KEY__;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  var post = handler ? handler.postMessage.bind(handler) : function () {};
  // Taken now, so that later page code cannot bend how answers are read.
  var parse = JSON.parse;
  var apply = Reflect.apply;
  var then = Promise.prototype.then;

  // What an answer script would do: call window['_' + id] with the value, or warn.
  function settle(answer) {
    if (typeof answer !== 'string' || answer === '') return;
    var colon = answer.indexOf(':');
    var id = answer.slice(0, colon);
    var f = window['_' + id];
    if (typeof f === 'function') {
      f(parse(answer.slice(colon + 1)));
    } else {
      console.warn("[QUELM] Couldn't find callback id " + id +
        ' in window. This happens when the app is reloaded while Oskal is running an asynchronous operation.');
    }
  }

  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (s) {
        var answer = post(key + String(s));
        if (answer) apply(then, answer, [settle]);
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
