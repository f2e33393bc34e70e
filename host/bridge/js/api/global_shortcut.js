// Global shortcut namespace: system-wide key combinations that call a page callback.

var globalShortcutApi = {
  register: function (shortcut, handler) {
    return invokeModule('GlobalShortcut', {
      cmd: 'register',
      shortcut: shortcut,
      handler: transformCallback(handler)
    });
  },
  registerAll: function (shortcuts, handler) {
    return invokeModule('GlobalShortcut', {
      cmd: 'registerAll',
      shortcuts: shortcuts,
      handler: transformCallback(handler)
    });
  },
  isRegistered: function (shortcut) {
    return invokeModule('GlobalShortcut', { cmd: 'isRegistered', shortcut: shortcut });
  },
  unregister: function (shortcut) {
    return invokeModule('GlobalShortcut', { cmd: 'unregister', shortcut: shortcut });
  },
  unregisterAll: function () {
    return invokeModule('GlobalShortcut', { cmd: 'unregisterAll' });
  }
};
