// Page callbacks: transformCallback makes a window property `_` + id (listeners, shell output,
// page code); the invoke functions' calls are kept by the channel. Both the global API object
// and the core invoke function use these definitions.
function transformCallback(callback, once) {
  // Ids are random; one already taken by a live callback or a pending call is drawn again, or two
  // would share it.
  var draw = function () {
    return window.crypto.getRandomValues(new Uint32Array(1))[0];
  };
  var taken = window.__QUELM_CALLS__.pending;
  var identifier = draw();
  var prop = '_' + identifier;
  while (prop in window || taken(identifier)) {
    identifier = draw();
    prop = '_' + identifier;
  }
  Object.defineProperty(window, prop, {
    value: function (result) {
      if (once) {
        Reflect.deleteProperty(window, prop);
      }
      return callback && callback(result);
    },
    writable: false,
    configurable: true
  });
  return identifier;
}

// The callback and error ids of one call that settles a promise. The channel keeps the pair:
// the first answer for either settles the promise and frees both.
var promiseCallbacks = window.__QUELM_CALLS__.register;
