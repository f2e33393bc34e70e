// Updater namespace: events only, answered by whichever page plays the updater.

function onUpdaterEvent(handler) {
  return eventApi.listen(QuelmEvent.STATUS_UPDATE, function (data) {
    handler(data && data.payload);
  });
}

// Listens to status events until settle() is called; the listener is removed once both
// the settling and the registration have happened, whichever comes last.
function statusWatch(onStatus) {
  var unlisten = null;
  var settled = false;
  onUpdaterEvent(function (status) {
    if (!settled) onStatus(status || {});
  }).then(function (fn) {
    if (settled) fn();
    else unlisten = fn;
  }, function () {});
  return function settle() {
    settled = true;
    if (unlisten) unlisten();
    unlisten = null;
  };
}

function checkUpdate() {
  return new Promise(function (resolve, reject) {
    var settle = statusWatch(function (status) {
      if (status.error) {
        settle();
        reject(status.error);
      } else if (status.status === 'UPTODATE') {
        settle();
        resolve({ shouldUpdate: false });
      }
    });
    eventApi.once(QuelmEvent.UPDATE_AVAILABLE, function (data) {
      settle();
      resolve({ manifest: data && data.payload, shouldUpdate: true });
    }).catch(function (e) {
      settle();
      reject(e);
    });
    eventApi.emit(QuelmEvent.CHECK_UPDATE).catch(function (e) {
      settle();
      reject(e);
    });
  });
}

function installUpdate() {
  return new Promise(function (resolve, reject) {
    var settle = statusWatch(function (status) {
      if (status.error) {
        settle();
        reject(status.error);
      } else if (status.status === 'DONE') {
        settle();
        resolve();
      }
    });
    eventApi.emit(QuelmEvent.INSTALL_UPDATE).catch(function (e) {
      settle();
      reject(e);
    });
  });
}

var updaterApi = {
  onUpdaterEvent: onUpdaterEvent,
  checkUpdate: checkUpdate,
  installUpdate: installUpdate
};
