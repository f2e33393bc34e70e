// Host-built: removes the first listener with the given id. Filled per call:
// WENK_LISTENER_REGISTRY and WENK_EVENT (JSON strings), WENK_LISTENER_ID (number).
(function () {
  var registry = window[__WENK_LISTENER_REGISTRY__];
  var listeners = registry && registry[__WENK_EVENT__];
  if (!Array.isArray(listeners)) return;
  for (var i = 0; i < listeners.length; i++) {
    if (listeners[i] && listeners[i].id === __WENK_LISTENER_ID__) {
      listeners.splice(i, 1);
      return;
    }
  }
})();
