// The bridge pattern, deep-frozen so that pages cannot change how messages are routed.
function __quelmDeepFreeze(object) {
  var props = Object.getOwnPropertyNames(object);
  for (var i = 0; i < props.length; i++) {
    var value = object[props[i]];
    if (typeof value === 'object' && value !== null) {
      __quelmDeepFreeze(value);
    }
  }
  return Object.freeze(object);
}

Object.defineProperty(window, '__QUELM_PATTERN__', {
  value: __quelmDeepFreeze({ pattern: __WENK_PATTERN__ })
});
