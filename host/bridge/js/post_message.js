// Post-message script: bridge messages travel as JSON text; Maps become plain objects.
(function () {
  function mapsAsObjects(_key, value) {
    if (value instanceof Map) {
      var object = {};
      value.forEach(function (v, k) {
        object[k] = v;
      });
      return object;
    }
    return value;
  }

  Object.defineProperty(window, '__QUELM_POST_MESSAGE__', {
    value: function (message) {
      window.ipc.postMessage(JSON.stringify(message, mapsAsObjects));
    }
  });
})();
