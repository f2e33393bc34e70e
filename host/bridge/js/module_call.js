// The module call envelope, built in one place: every call to a host API module carries the
// command MODULE_CALL, the module's name and the module's own message.
var MODULE_CALL = 'quelm';

function moduleEnvelope(module, message) {
  return { __quelmModule: module, message: message };
}

// A module call through the core invoke function, for the scripts outside the global API object.
function moduleCall(module, message) {
  return window.__QUELM_INVOKE__(MODULE_CALL, moduleEnvelope(module, message));
}
