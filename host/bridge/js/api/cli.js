// Cli namespace: the command line is not enabled, so the host refuses its one call.

var cliApi = {
  getMatches: function () {
    return invokeModule('Cli', { cmd: 'cliMatches' });
  }
};
