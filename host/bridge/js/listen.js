// Page-only listener for plugin scripts: registered straight into the listener registry
// (WENK_LISTENER_REGISTRY is its name as a JSON string); the host keeps no record of it.
function listen(eventName, cb) {
  var registryName = __WENK_LISTENER_REGISTRY__;
  if (window[registryName] === undefined) {
    Object.defineProperty(window, registryName, { value: Object.create(null) });
  }
  var registry = window[registryName];
  if (registry[eventName] === undefined) {
    Object.defineProperty(registry, eventName, { value: [] });
  }
  var handler = window.__QUELM__.transformCallback(cb);
  registry[eventName].push({ id: 0, windowLabel: null, handler: window['_' + handler] });
}
