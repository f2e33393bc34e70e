// File system and path namespaces.

var BaseDirectory = numericEnum({
  Audio: 1, Cache: 2, Config: 3, Data: 4, LocalData: 5, Desktop: 6, Document: 7, Download: 8,
  Executable: 9, Font: 10, Home: 11, Picture: 12, Public: 13, Runtime: 14, Template: 15,
  Video: 16, Resource: 17, App: 18, Log: 19, Temp: 20, AppConfig: 21, AppData: 22,
  AppLocalData: 23, AppCache: 24, AppLog: 25
});

function fsCall(message) {
  return invokeModule('Fs', message);
}

function frozenOptions(options) {
  if (options === undefined || options === null) options = {};
  if (typeof options === 'object') Object.freeze(options);
  return options;
}

// writeFile(path, contents, options) or writeFile({path, contents}, options)
function fileArguments(path, contents, options) {
  if (typeof path === 'object' && path !== null) {
    Object.freeze(path);
    return { path: path.path, contents: path.contents, options: contents };
  }
  return { path: path, contents: contents, options: options };
}

function utf8Bytes(text) {
  return Array.from(new TextEncoder().encode(text));
}

function bytesArray(contents) {
  if (contents instanceof ArrayBuffer) return Array.from(new Uint8Array(contents));
  return Array.from(contents);
}

function writeTextFile(path, contents, options) {
  var file = fileArguments(path, contents, options);
  return fsCall({
    cmd: 'writeFile',
    path: file.path,
    contents: utf8Bytes(file.contents),
    options: frozenOptions(file.options)
  });
}

function writeBinaryFile(path, contents, options) {
  var file = fileArguments(path, contents, options);
  return fsCall({
    cmd: 'writeFile',
    path: file.path,
    contents: bytesArray(file.contents || []),
    options: frozenOptions(file.options)
  });
}

var fsApi = {
  BaseDirectory: BaseDirectory,
  Dir: BaseDirectory,
  readTextFile: function (path, options) {
    return fsCall({ cmd: 'readTextFile', path: path, options: frozenOptions(options) });
  },
  readBinaryFile: async function (path, options) {
    var bytes = await fsCall({ cmd: 'readFile', path: path, options: frozenOptions(options) });
    return Uint8Array.from(bytes);
  },
  writeTextFile: writeTextFile,
  writeFile: writeTextFile,
  writeBinaryFile: writeBinaryFile,
  readDir: function (path, options) {
    return fsCall({ cmd: 'readDir', path: path, options: frozenOptions(options) });
  },
  createDir: function (path, options) {
    return fsCall({ cmd: 'createDir', path: path, options: frozenOptions(options) });
  },
  removeDir: function (path, options) {
    return fsCall({ cmd: 'removeDir', path: path, options: frozenOptions(options) });
  },
  removeFile: function (path, options) {
    return fsCall({ cmd: 'removeFile', path: path, options: frozenOptions(options) });
  },
  exists: function (path, options) {
    return fsCall({ cmd: 'exists', path: path, options: frozenOptions(options) });
  },
  copyFile: function (source, destination, options) {
    return fsCall({ cmd: 'copyFile', source: source, destination: destination, options: frozenOptions(options) });
  },
  renameFile: function (oldPath, newPath, options) {
    return fsCall({ cmd: 'renameFile', oldPath: oldPath, newPath: newPath, options: frozenOptions(options) });
  }
};

function pathCall(message) {
  return invokeModule('Path', message);
}

function baseDir(code) {
  return function () {
    return pathCall({ cmd: 'resolvePath', path: '', directory: code });
  };
}

var pathApi = {
  BaseDirectory: BaseDirectory,
  sep: HOST_IS_WINDOWS ? '\\' : '/',
  delimiter: HOST_IS_WINDOWS ? ';' : ':',
  audioDir: baseDir(1),
  cacheDir: baseDir(2),
  configDir: baseDir(3),
  dataDir: baseDir(4),
  localDataDir: baseDir(5),
  desktopDir: baseDir(6),
  documentDir: baseDir(7),
  downloadDir: baseDir(8),
  executableDir: baseDir(9),
  fontDir: baseDir(10),
  homeDir: baseDir(11),
  pictureDir: baseDir(12),
  publicDir: baseDir(13),
  runtimeDir: baseDir(14),
  templateDir: baseDir(15),
  videoDir: baseDir(16),
  resourceDir: baseDir(17),
  appDir: baseDir(21),
  appConfigDir: baseDir(21),
  appDataDir: baseDir(22),
  appLocalDataDir: baseDir(23),
  appCacheDir: baseDir(24),
  appLogDir: baseDir(25),
  logDir: baseDir(25),
  resolveResource: function (resourcePath) {
    return pathCall({ cmd: 'resolvePath', path: resourcePath, directory: 17 });
  },
  resolve: function () {
    return pathCall({ cmd: 'resolve', paths: Array.from(arguments) });
  },
  join: function () {
    return pathCall({ cmd: 'join', paths: Array.from(arguments) });
  },
  normalize: function (path) {
    return pathCall({ cmd: 'normalize', path: path });
  },
  dirname: function (path) {
    return pathCall({ cmd: 'dirname', path: path });
  },
  extname: function (path) {
    return pathCall({ cmd: 'extname', path: path });
  },
  basename: function (path, ext) {
    return pathCall({ cmd: 'basename', path: path, ext: ext });
  },
  isAbsolute: function (path) {
    return pathCall({ cmd: 'isAbsolute', path: path });
  }
};
