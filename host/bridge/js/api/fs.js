// File system namespace: files and folders within the file-system scope.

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
