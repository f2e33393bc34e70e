// Links that open a new window go to the system's handler instead.
(function () {
  var SCHEMES = ['http://', 'https://', 'mailto:', 'tel:'];

  function onClick(e) {
    var target = e.target;
    while (target != null) {
      if (typeof target.matches === 'function' && target.matches('a')) {
        var href = target.href;
        if (typeof href === 'string' && target.target === '_blank' &&
            SCHEMES.some(function (scheme) { return href.startsWith(scheme); })) {
          moduleCall('Shell', { cmd: 'open', path: href });
          e.preventDefault();
        }
        break;
      }
      target = target.parentElement;
    }
  }

  function openLinks() {
    var body = document.querySelector('body');
    if (body) body.addEventListener('click', onClick);
  }

  if (document.readyState === 'complete' || document.readyState === 'interactive') {
    openLinks();
  } else {
    window.addEventListener('DOMContentLoaded', openLinks, true);
  }
})();
