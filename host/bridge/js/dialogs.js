// alert and confirm become native message boxes.
(function () {
  function text(message) {
    return message === undefined || message === null ? '' : message.toString();
  }

  function dialogCall(message) {
    return moduleCall('Dialog', message);
  }

  window.alert = function (message) {
    dialogCall({ cmd: 'messageDialog', message: text(message) });
  };

  window.confirm = function (message) {
    return dialogCall({ cmd: 'confirmDialog', message: text(message) });
  };
})();
