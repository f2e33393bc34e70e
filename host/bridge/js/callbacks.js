// Page callbacks: one function per pending call as a window property `_` + id. Both the global
// API object and the core invoke function use these definitions.
function transformCallback(callback, once) {
  // Ids are random; one already taken by a live callback is drawn again, or two calls would share it.
  var draw = function () {
    return window.crypto.getRandomValues(new Uint32Array(1))[0];
  };
  var identifier = draw();
  var prop = '_' + identifier;
  while (prop in window) {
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

// The callback and error ids of one call that settles a promise: each runs once, and whichever
// runs first also removes the other.
function promiseCallbacks(resolve, reject) {
  var callback = transformCallback(function (result) {
    resolve(result);
    Reflect.deleteProperty(window, '_' + error);
  }, true);
  var error = transformCallback(function (e) {
    reject(e);
    Reflect.deleteProperty(window, '_' + callback);
  }, true);
  return { callback: callback, error: error };
}
