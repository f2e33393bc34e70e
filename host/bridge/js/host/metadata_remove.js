// Host-built: drops a destroyed window from the list. WENK_LABEL is a JSON string.
(function () {
  var metadata = window.__QUELM_METADATA__;
  if (metadata != null && Array.isArray(metadata.__windows)) {
    metadata.__windows = metadata.__windows.filter(function (w) {
      return w.label !== __WENK_LABEL__;
    });
  }
})();
