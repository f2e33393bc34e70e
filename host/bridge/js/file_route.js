// Runs only in documents at origins that may read granted files (the engine's allow list), before
// the other scripts: hands the loopback route's base URL (WENK_LOCAL_FILE_URL_BASE, a JSON
// string) to the initialization script, which takes it away before the page's own scripts run.
Object.defineProperty(window, 'wenk-file-route', { value: __WENK_LOCAL_FILE_URL_BASE__, configurable: true });
