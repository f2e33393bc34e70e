// Updater namespace: events only, answered by whichever page plays the updater.

function onUpdaterEvent(handler) {
  return eventApi.listen(QuelmEvent.STATUS_UPDATE, function (data) {
    handler(data && data.payload);
  });
}

// Listens to status events until settle() is called; the listener is removed once both
// the settling and the registration have happened, whichever comes last. A registration that
// fails goes to onFailure; a removal that fails is logged, as no caller waits for it.
function statusWatch(onStatus, onFailure) {
  var unlisten = null;
  var settled = false;
  function remove(fn) {
    fn().catch(logUnlistenFailure(QuelmEvent.STATUS_UPDATE));
  }
  onUpdaterEvent(function (status) {
    if (!settled) onStatus(status || {});
  }).then(function (fn) {
    if (settled) remove(fn);
    else unlisten = fn;
  }, onFailure);
  return function settle() {
    settled = true;
    if (unlisten) remove(unlisten);
    unlisten = null;
  };
}

function checkUpdate() {
  return new Promise(function (resolve, reject) {
    function fail(e) {
      settle();
      reject(e);
    }
    var settle = statusWatch(function (status) {
      if (status.error) {
        fail(status.error);
      } else if (status.status === 'UPTODATE') {
        settle();
        resolve({ shouldUpdate: false });
      }
    }, fail);
    eventApi.once(QuelmEvent.UPDATE_AVAILABLE, function (data) {
      settle();
      resolve({ manifest: data && data.payload, shouldUpdate: true });
    }).catch(fail);
    eventApi.emit(QuelmEvent.CHECK_UPDATE).catch(fail);
  });
}

function installUpdate() {
  return new Promise(function (resolve, reject) {
    function fail(e) {
      settle();
      reject(e);
    }
    var settle = statusWatch(function (status) {
      if (status.error) {
        fail(status.error);
      } else if (status.status === 'DONE') {
        settle();
        resolve();
      }
    }, fail);
    eventApi.emit(QuelmEvent.INSTALL_UPDATE).catch(fail);
  });
}

var updaterApi = {
  onUpdaterEvent: onUpdaterEvent,
  checkUpdate: checkUpdate,
  installUpdate: installUpdate
};
