// Page callbacks: transformCallback makes a window property `_` + id (listeners, shell output,
// page code); the invoke functions' calls are kept by the channel. Both the global API object
// and the core invoke function use these definitions.
function transformCallback(callback, once) {
  // The channel draws the id: never one a live callback or a pending call holds.
  var identifier = Number(window.__QUELM_CALLS__.drawId());
  var prop = '_' + identifier;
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
