// Tells the host that a document started, so its page-load hooks run.
if (window.ipc) {
  window.__QUELM_INVOKE__('__initialized', { url: window.location.href });
} else {
  window.addEventListener('DOMContentLoaded', function () {
    window.__QUELM_INVOKE__('__initialized', { url: window.location.href });
  });
}
