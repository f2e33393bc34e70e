// Clipboard namespace: the system clipboard's text.

var clipboardApi = {
  writeText: function (text) {
    return invokeModule('Clipboard', { cmd: 'writeText', data: text });
  },
  readText: function () {
    return invokeModule('Clipboard', { cmd: 'readText', data: null });
  }
};
