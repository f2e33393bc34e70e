// Host-built: registers one listener. Filled per call: WENK_LISTENER_REGISTRY and
// WENK_EVENT (JSON strings), WENK_WINDOW_LABEL (single-quoted string or null),
// WENK_LISTENER_ID (number), WENK_HANDLER (the handler's global name as a JSON string).
(function () {
  var registryName = __WENK_LISTENER_REGISTRY__;
  if (window[registryName] === undefined) {
    Object.defineProperty(window, registryName, { value: Object.create(null) });
  }
  var registry = window[registryName];
  var eventName = __WENK_EVENT__;
  if (registry[eventName] === undefined) {
    Object.defineProperty(registry, eventName, { value: [] });
  }
  registry[eventName].push({
    id: __WENK_LISTENER_ID__,
    windowLabel: __WENK_WINDOW_LABEL__,
    handler: window[__WENK_HANDLER__]
  });
})();
