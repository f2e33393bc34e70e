// Host-built: hands one event to the page's delivery function, when the page has one.
// Filled per call: WENK_DELIVERY_FUNCTION, WENK_EVENT (JSON strings),
// WENK_SOURCE_LABEL (JSON string or null), WENK_PAYLOAD (compact JSON).
(function () {
  var deliver = window[__WENK_DELIVERY_FUNCTION__];
  if (typeof deliver === 'function') {
    deliver({ event: __WENK_EVENT__, windowLabel: __WENK_SOURCE_LABEL__, payload: __WENK_PAYLOAD__ });
  }
})();
