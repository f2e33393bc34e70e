// Window namespace: window handles, the window manager calls and window event wrappers.

class LogicalSize {
  constructor(width, height) {
    this.type = 'Logical';
    this.width = width;
    this.height = height;
  }
}

class PhysicalSize {
  constructor(width, height) {
    this.type = 'Physical';
    this.width = width;
    this.height = height;
  }
  toLogical(scaleFactor) {
    return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
  }
}

class LogicalPosition {
  constructor(x, y) {
    this.type = 'Logical';
    this.x = x;
    this.y = y;
  }
}

class PhysicalPosition {
  constructor(x, y) {
    this.type = 'Physical';
    this.x = x;
    this.y = y;
  }
  toLogical(scaleFactor) {
    return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
  }
}

var UserAttentionType = numericEnum({ Critical: 1, Informational: 2 });

var SIZE_ERROR = 'the `size` argument must be either a LogicalSize or a PhysicalSize instance';
var POSITION_ERROR = 'the `position` argument must be either a LogicalPosition or a PhysicalPosition instance';
var LOCAL_EVENTS = ['quelm://created', 'quelm://error'];

function isSizeOrPosition(value) {
  return Boolean(value) && (value.type === 'Logical' || value.type === 'Physical');
}

function sizeRecord(size) {
  return { type: size.type, data: { width: size.width, height: size.height } };
}

function positionRecord(position) {
  return { type: position.type, data: { x: position.x, y: position.y } };
}

function manageWindow(label, type, payload) {
  var cmd = payload === undefined ? { type: type } : { type: type, payload: payload };
  var data = label === undefined ? { cmd: cmd } : { label: label, cmd: cmd };
  return invokeModule('Window', { cmd: 'manage', data: data });
}

function mapMonitor(m) {
  if (m === null || m === undefined) return null;
  return {
    name: m.name,
    scaleFactor: m.scaleFactor,
    position: new PhysicalPosition(m.position.x, m.position.y),
    size: new PhysicalSize(m.size.width, m.size.height)
  };
}

class WebviewWindowHandle {
  constructor(label) {
    this.label = label;
    this.listeners = Object.create(null);
  }

  // The two local events never reach the host; their handlers live here.
  _addLocal(event, handler) {
    var list = this.listeners[event] || (this.listeners[event] = []);
    list.push(handler);
    var listeners = this.listeners;
    return function () {
      var current = listeners[event] || [];
      var index = current.indexOf(handler);
      if (index !== -1) current.splice(index, 1);
    };
  }

  async listen(event, handler) {
    if (LOCAL_EVENTS.indexOf(event) !== -1) return this._addLocal(event, handler);
    return listenEvent(event, this.label, handler);
  }

  async once(event, handler) {
    if (LOCAL_EVENTS.indexOf(event) !== -1) {
      var remove = this._addLocal(event, function wrapper(eventData) {
        remove();
        handler(eventData);
      });
      return remove;
    }
    return onceEvent(event, this.label, handler);
  }

  async emit(event, payload) {
    if (LOCAL_EVENTS.indexOf(event) !== -1) {
      var handlers = (this.listeners[event] || []).slice();
      for (var i = 0; i < handlers.length; i++) {
        handlers[i]({ event: event, id: -1, windowLabel: this.label, payload: payload });
      }
      return;
    }
    return emitEvent(event, this.label, payload);
  }
}

class WindowManager extends WebviewWindowHandle {
  _manage(type, payload) {
    return manageWindow(this.label, type, payload);
  }

  async innerPosition() {
    var p = await this._manage('innerPosition');
    return new PhysicalPosition(p.x, p.y);
  }
  async outerPosition() {
    var p = await this._manage('outerPosition');
    return new PhysicalPosition(p.x, p.y);
  }
  async innerSize() {
    var s = await this._manage('innerSize');
    return new PhysicalSize(s.width, s.height);
  }
  async outerSize() {
    var s = await this._manage('outerSize');
    return new PhysicalSize(s.width, s.height);
  }

  async requestUserAttention(requestType) {
    var payload = null;
    if (requestType) {
      payload = requestType === UserAttentionType.Critical ? { type: 'Critical' } : { type: 'Informational' };
    }
    return this._manage('requestUserAttention', payload);
  }

  async setSize(size) {
    if (!isSizeOrPosition(size)) throw new Error(SIZE_ERROR);
    return this._manage('setSize', sizeRecord(size));
  }
  async setMinSize(size) {
    if (size && !isSizeOrPosition(size)) throw new Error(SIZE_ERROR);
    return this._manage('setMinSize', size ? sizeRecord(size) : null);
  }
  async setMaxSize(size) {
    if (size && !isSizeOrPosition(size)) throw new Error(SIZE_ERROR);
    return this._manage('setMaxSize', size ? sizeRecord(size) : null);
  }
  async setPosition(position) {
    if (!isSizeOrPosition(position)) throw new Error(POSITION_ERROR);
    return this._manage('setPosition', positionRecord(position));
  }
  async setCursorPosition(position) {
    if (!isSizeOrPosition(position)) throw new Error(POSITION_ERROR);
    return this._manage('setCursorPosition', positionRecord(position));
  }
  async setIcon(icon) {
    return this._manage('setIcon', { icon: typeof icon === 'string' ? icon : Array.from(icon) });
  }

  async onResized(handler) {
    return this.listen(QuelmEvent.WINDOW_RESIZED, function (e) {
      e.payload = new PhysicalSize(e.payload.width, e.payload.height);
      handler(e);
    });
  }
  async onMoved(handler) {
    return this.listen(QuelmEvent.WINDOW_MOVED, function (e) {
      e.payload = new PhysicalPosition(e.payload.x, e.payload.y);
      handler(e);
    });
  }
  // The host leaves closing to the page once it listens here; close unless prevented.
  async onCloseRequested(handler) {
    var self = this;
    return this.listen(QuelmEvent.WINDOW_CLOSE_REQUESTED, function (event) {
      var evt = new CloseRequestedEvent(event);
      Promise.resolve(handler(evt)).then(function () {
        if (!evt.isPreventDefault()) return self.close();
      });
    });
  }
  async onFocusChanged(handler) {
    var unlistenFocus = await this.listen(QuelmEvent.WINDOW_FOCUS, function (e) {
      handler(Object.assign({}, e, { payload: true }));
    });
    var unlistenBlur = await this.listen(QuelmEvent.WINDOW_BLUR, function (e) {
      handler(Object.assign({}, e, { payload: false }));
    });
    return function () {
      unlistenFocus();
      unlistenBlur();
    };
  }
  async onScaleChanged(handler) {
    return this.listen(QuelmEvent.WINDOW_SCALE_FACTOR_CHANGED, handler);
  }
  async onMenuClicked(handler) {
    return this.listen(QuelmEvent.MENU, handler);
  }
  async onFileDropEvent(handler) {
    var unlistenDrop = await this.listen(QuelmEvent.WINDOW_FILE_DROP, function (e) {
      handler(Object.assign({}, e, { payload: { type: 'drop', paths: e.payload } }));
    });
    var unlistenHover = await this.listen(QuelmEvent.WINDOW_FILE_DROP_HOVER, function (e) {
      handler(Object.assign({}, e, { payload: { type: 'hover', paths: e.payload } }));
    });
    var unlistenCancel = await this.listen(QuelmEvent.WINDOW_FILE_DROP_CANCELLED, function (e) {
      handler(Object.assign({}, e, { payload: { type: 'cancel' } }));
    });
    return function () {
      unlistenDrop();
      unlistenHover();
      unlistenCancel();
    };
  }
  async onThemeChanged(handler) {
    return this.listen(QuelmEvent.WINDOW_THEME_CHANGED, handler);
  }
}

// Manager commands whose only job is to send their argument (or nothing) and hand back the result.
[
  'scaleFactor', 'isFullscreen', 'isMinimized', 'isMaximized', 'isFocused', 'isDecorated',
  'isResizable', 'isMaximizable', 'isMinimizable', 'isClosable', 'isVisible', 'title', 'theme',
  'center', 'maximize', 'unmaximize', 'toggleMaximize', 'minimize', 'unminimize', 'show', 'hide',
  'close', 'setFocus', 'startDragging'
].forEach(function (type) {
  WindowManager.prototype[type] = async function () {
    return this._manage(type);
  };
});
[
  'setResizable', 'setMaximizable', 'setMinimizable', 'setClosable', 'setTitle', 'setDecorations',
  'setAlwaysOnTop', 'setContentProtected', 'setFullscreen', 'setSkipTaskbar', 'setCursorGrab',
  'setCursorVisible', 'setCursorIcon', 'setIgnoreCursorEvents'
].forEach(function (type) {
  WindowManager.prototype[type] = async function (value) {
    return this._manage(type, value);
  };
});

class CloseRequestedEvent {
  constructor(event) {
    this._preventDefault = false;
    this.event = event.event;
    this.windowLabel = event.windowLabel;
    this.id = event.id;
  }
  preventDefault() {
    this._preventDefault = true;
  }
  isPreventDefault() {
    return this._preventDefault;
  }
}

class WebviewWindow extends WindowManager {
  constructor(label, options) {
    if (options === undefined) options = {};
    super(label);
    if (!(options && options.skip)) {
      // `skip` only steers this constructor; it is no window option.
      var windowOptions = Object.assign({ label: label }, options);
      delete windowOptions.skip;
      var self = this;
      invokeModule('Window', { cmd: 'createWebview', data: { options: windowOptions } }).then(
        function () {
          return self.emit('quelm://created');
        },
        function (e) {
          return self.emit('quelm://error', e);
        }
      );
    }
  }

  static getByLabel(label) {
    if (getAll().some(function (w) { return w.label === label; })) {
      return new WebviewWindow(label, { skip: true });
    }
    return null;
  }

  static async getFocusedWindow() {
    var windows = getAll();
    for (var i = 0; i < windows.length; i++) {
      if (await windows[i].isFocused()) return windows[i];
    }
    return null;
  }
}

function getCurrent() {
  return new WebviewWindow(window.__QUELM_METADATA__.__currentWindow.label, { skip: true });
}

function getAll() {
  return window.__QUELM_METADATA__.__windows.map(function (w) {
    return new WebviewWindow(w.label, { skip: true });
  });
}

var appWindow;
if (window.__QUELM_METADATA__) {
  appWindow = new WebviewWindow(window.__QUELM_METADATA__.__currentWindow.label, { skip: true });
} else {
  console.warn('Window metadata is missing; the current window is taken to be "main".');
  appWindow = new WebviewWindow('main', { skip: true });
}

var windowApi = {
  LogicalSize: LogicalSize,
  PhysicalSize: PhysicalSize,
  LogicalPosition: LogicalPosition,
  PhysicalPosition: PhysicalPosition,
  UserAttentionType: UserAttentionType,
  getCurrent: getCurrent,
  getAll: getAll,
  appWindow: appWindow,
  currentMonitor: async function () {
    return mapMonitor(await manageWindow(undefined, 'currentMonitor'));
  },
  primaryMonitor: async function () {
    return mapMonitor(await manageWindow(undefined, 'primaryMonitor'));
  },
  availableMonitors: async function () {
    var monitors = await manageWindow(undefined, 'availableMonitors');
    return monitors.map(mapMonitor);
  },
  WebviewWindowHandle: WebviewWindowHandle,
  WindowManager: WindowManager,
  CloseRequestedEvent: CloseRequestedEvent,
  WebviewWindow: WebviewWindow
};
