// App namespace: the application's name and versions, showing and hiding its windows.

var appApi = {
  getVersion: function () {
    return invokeModule('App', { cmd: 'getAppVersion' });
  },
  getName: function () {
    return invokeModule('App', { cmd: 'getAppName' });
  },
  getQuelmVersion: function () {
    return invokeModule('App', { cmd: 'getQuelmVersion' });
  },
  show: function () {
    return invokeModule('App', { cmd: 'show' });
  },
  hide: function () {
    return invokeModule('App', { cmd: 'hide' });
  }
};
