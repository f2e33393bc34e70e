// Channel script: the page's only way to hand a string to the host.
(function () {
  // The host drops every message that does not start with this key. It lives only in this
  // closure and goes straight to the engine's own function, bound before any page code runs,
  // so neither the page nor its frames can read it.
  var key = __WENK_CHANNEL_KEY__;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  var post = handler ? handler.postMessage.bind(handler) : function () {};

  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (s) {
        post(key + String(s));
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
