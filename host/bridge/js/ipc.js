// Every bridge message leaves through here.
Object.defineProperty(window, '__QUELM_IPC__', {
  value: Object.freeze(function (message) {
    if (window.__QUELM_PATTERN__.pattern === 'brownfield') {
      window.__QUELM_POST_MESSAGE__(message);
    }
  })
});
