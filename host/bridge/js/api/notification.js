// Notification namespace: permission checks and notifications through window.Notification.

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
