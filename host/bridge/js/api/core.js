// Global API object: the core namespace and the helpers the namespaces share. The files of api/
// run together in one function scope, one file per namespace.
// WENK_PLATFORM is the host platform as a JSON string ("linux" or "windows").

var HOST_IS_WINDOWS = __WENK_PLATFORM__ === 'windows';
// Where "asset" paths are served on Linux: the host's loopback route (the engine plays media
// only from http(s) URLs), which file_route.js leaves only in documents that may read granted
// files; elsewhere "", the scheme. Taken away so the page never sees it as a global.
var LOCAL_FILE_URL_BASE = (function () {
  var base = window['wenk-file-route'];
  delete window['wenk-file-route'];
  return typeof base === 'string' ? base : '';
})();

// Members of args named cmd, callback or error replace the generated ones.
function invoke(cmd, args) {
  if (args === undefined) args = {};
  return new Promise(function (resolve, reject) {
    var ids = promiseCallbacks(resolve, reject);
    window.__QUELM_IPC__(Object.assign({ cmd: cmd, callback: ids.callback, error: ids.error }, args));
  });
}

// Every module function of the namespaces calls its module through here.
function invokeModule(module, message) {
  return invoke(MODULE_CALL, moduleEnvelope(module, message));
}

function convertFileSrc(filePath, protocol) {
  if (protocol === undefined) protocol = 'asset';
  var path = encodeURIComponent(filePath);
  if (HOST_IS_WINDOWS) return 'https://' + protocol + '.localhost/' + path;
  if (protocol === 'asset' && LOCAL_FILE_URL_BASE) return LOCAL_FILE_URL_BASE + path;
  return protocol + '://localhost/' + path;
}

// Numeric enumerations also map their numbers back to the names.
function numericEnum(entries) {
  var result = {};
  Object.keys(entries).forEach(function (name) {
    result[name] = entries[name];
    result[entries[name]] = name;
  });
  return Object.freeze(result);
}

// Shared by the fs and path namespaces.
var BaseDirectory = numericEnum({
  Audio: 1, Cache: 2, Config: 3, Data: 4, LocalData: 5, Desktop: 6, Document: 7, Download: 8,
  Executable: 9, Font: 10, Home: 11, Picture: 12, Public: 13, Runtime: 14, Template: 15,
  Video: 16, Resource: 17, App: 18, Log: 19, Temp: 20, AppConfig: 21, AppData: 22,
  AppLocalData: 23, AppCache: 24, AppLog: 25
});

var quelmApi = {
  transformCallback: transformCallback,
  invoke: invoke,
  convertFileSrc: convertFileSrc
};
