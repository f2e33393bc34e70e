// Elements marked as drag regions move the window; a double click toggles maximize.
document.addEventListener('mousedown', function (e) {
  var target = e.target;
  if (target && typeof target.hasAttribute === 'function' &&
      target.hasAttribute('data-quelm-drag-region') && e.buttons === 1) {
    e.preventDefault();
    e.stopImmediatePropagation();
    moduleCall('Window', {
      cmd: 'manage',
      data: { cmd: { type: e.detail === 2 ? '__toggleMaximize' : 'startDragging' } }
    });
  }
});
