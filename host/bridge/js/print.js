// Printing needs the host only where the engine cannot print by itself.
if (navigator.userAgent.includes('Mac')) {
  window.print = function () {
    return moduleCall('Window', { cmd: 'manage', data: { cmd: { type: 'print' } } });
  };
}
