// Keyboard shortcuts for the page (window.hotkeys) and the developer-tools toggle.
(function () {
  var MODIFIERS = {
    shift: 'shiftKey', '⇧': 'shiftKey',
    ctrl: 'ctrlKey', control: 'ctrlKey', '⌃': 'ctrlKey',
    alt: 'altKey', option: 'altKey', '⌥': 'altKey',
    cmd: 'metaKey', command: 'metaKey', meta: 'metaKey', '⌘': 'metaKey'
  };
  var MODIFIER_FLAGS = ['shiftKey', 'ctrlKey', 'altKey', 'metaKey'];
  var KEY_ALIASES = {
    esc: 'escape', return: 'enter', del: 'delete', ins: 'insert', space: ' ',
    up: 'arrowup', down: 'arrowdown', left: 'arrowleft', right: 'arrowright',
    pageup: 'pageup', pagedown: 'pagedown', backspace: 'backspace', tab: 'tab'
  };
  var bindings = [];

  // "ctrl+shift+i" -> { mods: {ctrlKey: true, shiftKey: true}, key: "i" }
  function parseCombo(text) {
    var parts = text.replace(/\s/g, '').toLowerCase().split('+');
    // "ctrl++" names the plus key.
    if (parts[parts.length - 1] === '' && parts.length > 1) {
      parts.splice(parts.length - 2, 2, '+');
    }
    var mods = {};
    var key = '';
    parts.forEach(function (part) {
      if (Object.prototype.hasOwnProperty.call(MODIFIERS, part)) {
        mods[MODIFIERS[part]] = true;
      } else {
        key = Object.prototype.hasOwnProperty.call(KEY_ALIASES, part) ? KEY_ALIASES[part] : part;
      }
    });
    return { text: text.trim(), mods: mods, key: key };
  }

  function splitKeys(keys) {
    return String(keys).split(/,(?!$)/).map(function (k) { return k.trim(); }).filter(Boolean);
  }

  // The key of an event independent of Shift and the keyboard layout where possible.
  function eventKey(event) {
    var code = event.code || '';
    if (/^Key[A-Z]$/.test(code)) return code.slice(3).toLowerCase();
    if (/^Digit[0-9]$/.test(code)) return code.slice(5);
    return String(event.key || '').toLowerCase();
  }

  // No shortcut fires while the user types into an editable field.
  function filter(event) {
    var target = event.target || event.srcElement;
    if (!target) return true;
    var tag = target.tagName;
    if (target.isContentEditable) return false;
    if ((tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') && !target.readOnly) return false;
    return true;
  }

  function matches(binding, event) {
    for (var i = 0; i < MODIFIER_FLAGS.length; i++) {
      var flag = MODIFIER_FLAGS[i];
      if (Boolean(binding.mods[flag]) !== Boolean(event[flag])) return false;
    }
    return binding.key !== '' && binding.key === eventKey(event);
  }

  function onKeyDown(event) {
    if (!hotkeys.filter(event)) return;
    bindings.slice().forEach(function (binding) {
      if (!matches(binding, event)) return;
      if (binding.handler.call(event.target, event, { key: binding.text, shortcut: binding.text }) === false) {
        if (event.preventDefault) event.preventDefault();
        if (event.stopPropagation) event.stopPropagation();
      }
    });
  }

  function hotkeys(keys, option, handler) {
    if (typeof option === 'function') {
      handler = option;
    }
    if (typeof handler !== 'function') return;
    splitKeys(keys).forEach(function (k) {
      var binding = parseCombo(k);
      binding.handler = handler;
      bindings.push(binding);
    });
  }

  hotkeys.filter = filter;
  hotkeys.unbind = function (keys, handler) {
    var texts = keys === undefined ? null : splitKeys(keys).map(function (k) { return parseCombo(k).text; });
    bindings = bindings.filter(function (b) {
      var named = texts === null || texts.indexOf(b.text) !== -1;
      return !(named && (handler === undefined || b.handler === handler));
    });
  };
  hotkeys.getAllKeyCodes = function () {
    return bindings.map(function (b) { return { shortcut: b.text, mods: Object.keys(b.mods), key: b.key }; });
  };

  document.addEventListener('keydown', onKeyDown);
  window.hotkeys = hotkeys;

  hotkeys('ctrl+shift+i', function () {
    moduleCall('Window', { cmd: 'manage', data: { cmd: { type: '__toggleDevtools' } } });
  });

  // F5 and Ctrl+R (with Shift too) reload the page, as in a browser, unless the page handled the
  // key itself: whether it did is known once the event has been through every listener.
  function isReload(event) {
    if (event.altKey || event.metaKey || event.repeat) return false;
    if (event.key === 'F5') return !event.ctrlKey;
    return event.ctrlKey && eventKey(event) === 'r';
  }
  window.addEventListener('keydown', function (event) {
    if (!isReload(event)) return;
    setTimeout(function () {
      if (!event.defaultPrevented) location.reload();
    }, 0);
  });
})();
