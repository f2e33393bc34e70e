// Printing needs the host only where the engine cannot print by itself.
if (navigator.userAgent.includes('Mac')) {
  window.print = function () {
    return window.__QUELM_INVOKE__('quelm', {
      __quelmModule: 'Window',
      message: { cmd: 'manage', data: { cmd: { type: 'print' } } }
    });
  };
}
