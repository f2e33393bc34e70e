// Process namespace: ending and restarting the program.

var processApi = {
  exit: function (exitCode) {
    if (exitCode === undefined) exitCode = 0;
    return invokeModule('Process', { cmd: 'exit', exitCode: exitCode });
  },
  relaunch: function () {
    return invokeModule('Process', { cmd: 'relaunch' });
  }
};
