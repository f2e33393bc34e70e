// Dialog, notification, global shortcut and clipboard namespaces.

function dialogText(value) {
  return value === undefined || value === null ? undefined : value.toString();
}

function dialogOptions(options) {
  return typeof options === 'string' ? { title: options } : options || {};
}

// A message box with an OK and a cancel button; labels left out take the given defaults.
function twoButtonDialog(cmd, message, options, okLabel, cancelLabel) {
  var opts = dialogOptions(options);
  return invokeModule('Dialog', {
    cmd: cmd,
    message: dialogText(message),
    title: dialogText(opts.title),
    type: opts.type,
    buttonLabels: [dialogText(opts.okLabel) || okLabel, dialogText(opts.cancelLabel) || cancelLabel]
  });
}

var dialogApi = {
  open: function (options) {
    if (options === undefined) options = {};
    if (typeof options === 'object' && options !== null) Object.freeze(options);
    return invokeModule('Dialog', { cmd: 'openDialog', options: options });
  },
  save: function (options) {
    if (options === undefined) options = {};
    if (typeof options === 'object' && options !== null) Object.freeze(options);
    return invokeModule('Dialog', { cmd: 'saveDialog', options: options });
  },
  message: function (message, options) {
    var opts = dialogOptions(options);
    return invokeModule('Dialog', {
      cmd: 'messageDialog',
      message: dialogText(message),
      title: dialogText(opts.title),
      type: opts.type,
      buttonLabel: dialogText(opts.okLabel)
    });
  },
  ask: function (message, options) {
    return twoButtonDialog('askDialog', message, options, 'Yes', 'No');
  },
  confirm: function (message, options) {
    return twoButtonDialog('confirmDialog', message, options, 'Ok', 'Cancel');
  }
};

var notificationApi = {
  isPermissionGranted: function () {
    var permission = window.Notification.permission;
    if (permission !== 'default') return Promise.resolve(permission === 'granted');
    return invokeModule('Notification', { cmd: 'isNotificationPermissionGranted' });
  },
  requestPermission: function () {
    return window.Notification.requestPermission();
  },
  sendNotification: function (options) {
    if (typeof options === 'string') {
      new window.Notification(options);
    } else {
      new window.Notification(options.title, options);
    }
  }
};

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

var clipboardApi = {
  writeText: function (text) {
    return invokeModule('Clipboard', { cmd: 'writeText', data: text });
  },
  readText: function () {
    return invokeModule('Clipboard', { cmd: 'readText', data: null });
  }
};
