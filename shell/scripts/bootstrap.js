;(function () {
  Object.defineProperty(window, 'isShell', { value: true })
  // A page that already has the bridge object keeps it; the later scripts add to it.
  if (window.__SHELL_INTERNALS__ === undefined) {
    Object.defineProperty(window, '__SHELL_INTERNALS__', { value: { plugins: {} } })
  }
})()
