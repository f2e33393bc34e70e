// Shell namespace: child processes and opening paths or links.

// A listener that removes itself from `emitter` before its first run. It keeps the listener it
// wraps, so that off(listener) removes it before it ran, as with any event emitter.
function onceWrapper(emitter, eventName, listener) {
  var wrapper = function () {
    emitter.removeListener(eventName, wrapper);
    listener.apply(this, arguments);
  };
  wrapper.listener = listener;
  return wrapper;
}

class EventEmitter {
  constructor() {
    this.eventListeners = Object.create(null);
  }
  addListener(eventName, listener) {
    return this.on(eventName, listener);
  }
  removeListener(eventName, listener) {
    return this.off(eventName, listener);
  }
  on(eventName, listener) {
    (this.eventListeners[eventName] || (this.eventListeners[eventName] = [])).push(listener);
    return this;
  }
  once(eventName, listener) {
    return this.addListener(eventName, onceWrapper(this, eventName, listener));
  }
  off(eventName, listener) {
    if (eventName in this.eventListeners) {
      this.eventListeners[eventName] = this.eventListeners[eventName].filter(function (l) {
        return l !== listener && l.listener !== listener;
      });
    }
    return this;
  }
  removeAllListeners(eventName) {
    if (eventName) delete this.eventListeners[eventName];
    else this.eventListeners = Object.create(null);
    return this;
  }
  emit(eventName) {
    var args = Array.prototype.slice.call(arguments, 1);
    var listeners = (this.eventListeners[eventName] || []).slice();
    for (var i = 0; i < listeners.length; i++) listeners[i].apply(this, args);
    return listeners.length > 0;
  }
  listenerCount(eventName) {
    return (this.eventListeners[eventName] || []).length;
  }
  prependListener(eventName, listener) {
    (this.eventListeners[eventName] || (this.eventListeners[eventName] = [])).unshift(listener);
    return this;
  }
  prependOnceListener(eventName, listener) {
    return this.prependListener(eventName, onceWrapper(this, eventName, listener));
  }
}

class Child {
  constructor(pid) {
    this.pid = pid;
  }
  async write(data) {
    return invokeModule('Shell', {
      cmd: 'stdinWrite',
      pid: this.pid,
      buffer: typeof data === 'string' ? data : Array.from(data)
    });
  }
  async kill() {
    return invokeModule('Shell', { cmd: 'killChild', pid: this.pid });
  }
}

class Command extends EventEmitter {
  constructor(program, args, options) {
    super();
    if (args === undefined) args = [];
    this.stdout = new EventEmitter();
    this.stderr = new EventEmitter();
    this.program = program;
    this.args = typeof args === 'string' ? [args] : args;
    this.options = Object.assign({}, options);
  }

  static sidecar(program, args, options) {
    var instance = new Command(program, args, options);
    instance.options.sidecar = true;
    return instance;
  }

  async spawn() {
    var self = this;
    if (typeof this.args === 'object' && this.args !== null) Object.freeze(this.args);
    var pid = await invokeModule('Shell', {
      cmd: 'execute',
      program: this.program,
      args: this.args,
      options: this.options,
      onEventFn: transformCallback(function (event) {
        switch (event.event) {
          case 'Error':
            self.emit('error', event.payload);
            break;
          case 'Terminated':
            self.emit('close', event.payload);
            break;
          case 'Stdout':
            self.stdout.emit('data', event.payload);
            break;
          case 'Stderr':
            self.stderr.emit('data', event.payload);
            break;
        }
      })
    });
    return new Child(pid);
  }

  async execute() {
    var self = this;
    return new Promise(function (resolve, reject) {
      var stdout = [];
      var stderr = [];
      self.on('error', reject);
      self.stdout.on('data', function (line) {
        stdout.push(line);
      });
      self.stderr.on('data', function (line) {
        stderr.push(line);
      });
      self.on('close', function (payload) {
        resolve({
          code: payload.code,
          signal: payload.signal,
          stdout: stdout.join('\n'),
          stderr: stderr.join('\n')
        });
      });
      self.spawn().catch(reject);
    });
  }
}

var shellApi = {
  Command: Command,
  Child: Child,
  EventEmitter: EventEmitter,
  open: function (path, openWith) {
    return invokeModule('Shell', { cmd: 'open', path: path, with: openWith });
  }
};
