// Path namespace: base folders and path texts, worked out by the host.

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
