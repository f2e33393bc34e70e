// window.Notification shows system notifications through the host.
(function () {
  var permission = 'default';

  function notificationCall(message) {
    return moduleCall('Notification', message);
  }

  window.Notification = function (title, options) {
    var opts = options || {};
    opts.title = title;
    notificationCall({ cmd: 'notification', options: Object.freeze(opts) });
  };

  window.Notification.requestPermission = function () {
    return notificationCall({ cmd: 'requestNotificationPermission' }).then(function (answer) {
      permission = answer;
      return answer;
    });
  };

  Object.defineProperty(window.Notification, 'permission', {
    enumerable: true,
    get: function () {
      return permission;
    },
    set: function () {
      throw new Error('Readonly property');
    }
  });

  if (permission === 'default') {
    notificationCall({ cmd: 'isNotificationPermissionGranted' }).then(function (granted) {
      permission = granted === null ? 'default' : granted ? 'granted' : 'denied';
    });
  }
})();
