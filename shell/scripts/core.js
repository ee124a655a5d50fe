;(function () {
  const osName = __TEMPLATE_os_name__
  const protocolScheme = __TEMPLATE_protocol_scheme__
  const internals = window.__SHELL_INTERNALS__
  const callbacks = new Map()

  function define(name, value) {
    Object.defineProperty(internals, name, { value })
  }

  function transformCallback(callback, once = false) {
    const id = window.crypto.getRandomValues(new Uint32Array(1))[0]
    callbacks.set(id, (data) => {
      if (once) {
        unregisterCallback(id)
      }
      return callback && callback(data)
    })
    return id
  }

  function unregisterCallback(id) {
    callbacks.delete(id)
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id)
    if (callback) {
      callback(data)
    } else {
      console.warn(
        `[SHELL] Couldn't find callback id ${id}. This can happen when the page is reloaded while the shell is still running an asynchronous operation.`
      )
    }
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    const path = encodeURIComponent(filePath)
    // Windows reaches custom protocols as hosts below localhost.
    return osName === 'windows'
      ? `${protocolScheme}://${protocol}.localhost/${path}`
      : `${protocol}://localhost/${path}`
  }

  // Calls made before the ipc member exists wait here, in order.
  const pendingCalls = []
  let waitingForIpc = false

  function whenIpcReady(handOver) {
    if ('ipc' in internals) {
      handOver()
      return
    }
    pendingCalls.push(handOver)
    if (waitingForIpc) {
      return
    }
    waitingForIpc = true
    const look = () => {
      if (!('ipc' in internals)) {
        setTimeout(look, 50)
        return
      }
      waitingForIpc = false
      while (pendingCalls.length > 0) {
        pendingCalls.shift()()
      }
    }
    look()
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((data) => {
        resolve(data)
        unregisterCallback(error)
      }, true)
      const error = transformCallback((data) => {
        reject(data)
        unregisterCallback(callback)
      }, true)
      const message = { cmd, callback, error, payload, options }
      whenIpcReady(() => internals.ipc(message))
    })
  }

  define('convertFileSrc', convertFileSrc)
  define('transformCallback', transformCallback)
  define('unregisterCallback', unregisterCallback)
  define('runCallback', runCallback)
  define('callbacks', callbacks)
  define('invoke', invoke)
})()
