// Channel script: the page's only way to hand a string to the host.
(function () {
  // Taken now, so that later page code cannot redirect the channel.
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;

  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (s) {
        handler.postMessage(String(s));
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
