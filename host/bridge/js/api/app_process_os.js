// App, process and OS namespaces.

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

var processApi = {
  exit: function (exitCode) {
    if (exitCode === undefined) exitCode = 0;
    return invokeModule('Process', { cmd: 'exit', exitCode: exitCode });
  },
  relaunch: function () {
    return invokeModule('Process', { cmd: 'relaunch' });
  }
};

var osApi = {
  EOL: HOST_IS_WINDOWS ? '\r\n' : '\n',
  platform: function () {
    return invokeModule('Os', { cmd: 'platform' });
  },
  version: function () {
    return invokeModule('Os', { cmd: 'version' });
  },
  type: function () {
    return invokeModule('Os', { cmd: 'osType' });
  },
  arch: function () {
    return invokeModule('Os', { cmd: 'arch' });
  },
  tempdir: function () {
    return invokeModule('Os', { cmd: 'tempdir' });
  },
  locale: function () {
    return invokeModule('Os', { cmd: 'locale' });
  }
};
