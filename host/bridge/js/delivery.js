// Event delivery. WENK_DELIVERY_FUNCTION and WENK_LISTENER_REGISTRY are the two
// per-run names as JSON strings. Newest listeners run first.
Object.defineProperty(window, __WENK_DELIVERY_FUNCTION__, {
  value: function (eventData) {
    var registry = window[__WENK_LISTENER_REGISTRY__];
    var listeners = registry && registry[eventData.event];
    if (!Array.isArray(listeners)) return;
    for (var i = listeners.length - 1; i >= 0; i--) {
      var listener = listeners[i];
      if (!listener || typeof listener.handler !== 'function') continue;
      if (listener.windowLabel === null || eventData.windowLabel === null ||
          listener.windowLabel === eventData.windowLabel) {
        eventData.id = listener.id;
        listener.handler(eventData);
      }
    }
  }
});
