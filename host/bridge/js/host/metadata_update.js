// Host-built: the current window list. WENK_WINDOW_LABELS is a JSON array of labels.
(function () {
  if (window.__QUELM_METADATA__ != null) {
    window.__QUELM_METADATA__.__windows = __WENK_WINDOW_LABELS__.map(function (label) {
      return { label: label };
    });
  }
})();
