// Metadata script: the window list as known when this window was created, and this window.
// WENK_WINDOW_LABELS is a JSON array of labels, WENK_CURRENT_LABEL a JSON string.
(function () {
  Object.defineProperty(window, '__QUELM_METADATA__', {
    value: {
      __windows: __WENK_WINDOW_LABELS__.map(function (label) {
        return { label: label };
      }),
      __currentWindow: { label: __WENK_CURRENT_LABEL__ }
    }
  });
})();
