// Core: callbacks and the invoke function that every call of the page goes through.
(function () {
  if (window.__QUELM__ === undefined) {
    Object.defineProperty(window, '__QUELM__', { value: {} });
  }
  window.__QUELM__.transformCallback = transformCallback;

  // Posts made before __QUELM_IPC__ exists wait here, in order.
  var queue = [];
  var waiting = false;

  function waitForIpc() {
    waiting = true;
    var timer = setInterval(function () {
      if (window.__QUELM_IPC__) {
        clearInterval(timer);
        waiting = false;
        var pending = queue;
        queue = [];
        pending.forEach(function (post) {
          post();
        });
      }
    }, 50);
  }

  window.__QUELM_INVOKE__ = function (cmd, args) {
    if (args === undefined) args = {};
    return new Promise(function (resolve, reject) {
      var ids = promiseCallbacks(resolve, reject);

      var message;
      if (typeof cmd === 'string') {
        message = Object.assign({}, args, { cmd: cmd });
      } else if (typeof cmd === 'object' && cmd !== null) {
        message = Object.assign({}, cmd);
      } else {
        reject(new Error('Invalid argument type.'));
        return;
      }
      // The two ids always win over members of the same names.
      message.callback = ids.callback;
      message.error = ids.error;

      var post = function () {
        window.__QUELM_IPC__(message);
      };
      if (window.__QUELM_IPC__) {
        post();
      } else {
        queue.push(post);
        if (!waiting) waitForIpc();
      }
    });
  };
})();
