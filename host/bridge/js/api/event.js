// Event namespace and the listen/emit helpers that window handles and the updater share.

var QuelmEvent = Object.freeze({
  WINDOW_RESIZED: 'quelm://resize',
  WINDOW_MOVED: 'quelm://move',
  WINDOW_CLOSE_REQUESTED: 'quelm://close-requested',
  WINDOW_CREATED: 'quelm://window-created',
  WINDOW_DESTROYED: 'quelm://destroyed',
  WINDOW_FOCUS: 'quelm://focus',
  WINDOW_BLUR: 'quelm://blur',
  WINDOW_SCALE_FACTOR_CHANGED: 'quelm://scale-change',
  WINDOW_THEME_CHANGED: 'quelm://theme-changed',
  WINDOW_FILE_DROP: 'quelm://file-drop',
  WINDOW_FILE_DROP_HOVER: 'quelm://file-drop-hover',
  WINDOW_FILE_DROP_CANCELLED: 'quelm://file-drop-cancelled',
  MENU: 'quelm://menu',
  CHECK_UPDATE: 'quelm://update',
  UPDATE_AVAILABLE: 'quelm://update-available',
  INSTALL_UPDATE: 'quelm://update-install',
  STATUS_UPDATE: 'quelm://update-status',
  DOWNLOAD_PROGRESS: 'quelm://update-download-progress'
});

function unlistenEvent(event, eventId) {
  return invokeModule('Event', { cmd: 'unlisten', event: event, eventId: eventId });
}

// Resolves to an async function that removes the listener again.
function listenEvent(event, windowLabel, handler) {
  return invokeModule('Event', {
    cmd: 'listen',
    event: event,
    windowLabel: windowLabel,
    handler: transformCallback(handler)
  }).then(function (eventId) {
    return async function () {
      return unlistenEvent(event, eventId);
    };
  });
}

// A failed removal that no caller waits for: the page's console says so.
function logUnlistenFailure(event) {
  return function (error) {
    console.error('removing a listener of "' + event + '" failed:', error);
  };
}

// The unlisten is a round trip, so a second record may arrive before it lands: only the
// first one reaches the handler. A handler that throws still gets its listener removed.
function onceEvent(event, windowLabel, handler) {
  var done = false;
  return listenEvent(event, windowLabel, function (eventData) {
    if (done) return;
    done = true;
    try {
      handler(eventData);
    } finally {
      unlistenEvent(event, eventData.id).catch(logUnlistenFailure(event));
    }
  });
}

function emitEvent(event, windowLabel, payload) {
  var message = { cmd: 'emit', event: event, payload: payload };
  if (windowLabel !== undefined) message.windowLabel = windowLabel;
  return invokeModule('Event', message);
}

var eventApi = {
  listen: function (event, handler) {
    return listenEvent(event, null, handler);
  },
  once: function (event, handler) {
    return onceEvent(event, null, handler);
  },
  emit: function (event, payload) {
    return emitEvent(event, undefined, payload);
  },
  QuelmEvent: QuelmEvent
};
