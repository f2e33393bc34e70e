// The global API object: one read-only getter per namespace, in a fixed order.
window.__QUELM__ = {
  get app() { return appApi; },
  get cli() { return cliApi; },
  get clipboard() { return clipboardApi; },
  get dialog() { return dialogApi; },
  get event() { return eventApi; },
  get fs() { return fsApi; },
  get globalShortcut() { return globalShortcutApi; },
  get http() { return httpApi; },
  get invoke() { return invoke; },
  get notification() { return notificationApi; },
  get os() { return osApi; },
  get path() { return pathApi; },
  get process() { return processApi; },
  get shell() { return shellApi; },
  get quelm() { return quelmApi; },
  get updater() { return updaterApi; },
  get window() { return windowApi; }
};
