// Dialog namespace: native file dialogs and message boxes.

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
