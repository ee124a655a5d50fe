// Runs in a page that received the bridge's scripts, with fetch and the message channel played
// by the harness; writes every finding into #results as Base64 JSON.
;(async function () {
  const results = {}
  const internals = window.__SHELL_INTERNALS__
  const warnings = []
  console.warn = (...args) => warnings.push(args.map(String))
  const posted = []
  const requests = []
  let fetchAnswer = () => Promise.reject(new TypeError('blocked'))
  window.fetch = (url, init) => {
    requests.push({ url, init })
    return fetchAnswer(url, init)
  }
  const tick = () => new Promise((resolve) => setTimeout(resolve, 0))

  // Page-visible values.
  window.isShell = false
  results.isShellAfterWrite = window.isShell
  results.isShellDeleted = delete window.isShell
  results.labels = [internals.metadata.currentWindow.label, internals.metadata.currentWebview.label]
  internals.__SHELL_PATTERN__.pattern = 'other'
  results.pattern = internals.__SHELL_PATTERN__.pattern
  results.patternFrozen = Object.isFrozen(internals.__SHELL_PATTERN__)
  results.convertFileSrc = internals.convertFileSrc('a b', 'ipc')
  results.pathPlugin = [internals.plugins.path.sep, internals.plugins.path.delimiter]
  results.keyInSource = String(internals.postMessage).includes(window.expectedKey) ||
    String(internals.invoke).includes(window.expectedKey)
  results.enumerable = Object.keys(internals).sort()

  // An unknown callback id warns once and throws nothing.
  internals.runCallback(42, null)
  results.unknownIdWarnings = warnings.splice(0).length

  // Protocol replies: success JSON, error text, a content type with a parameter.
  const reply = (headers, body) => () => Promise.resolve(new Response(body, { headers }))
  fetchAnswer = reply({ 'Shell-Response': 'ok', 'Content-Type': 'application/json' }, '"1.0.1"')
  results.version = await internals.invoke('plugin:app|version')
  const first = requests[0]
  results.firstRequest = {
    url: first.url,
    method: first.init.method,
    contentType: first.init.headers.get('Content-Type'),
    callback: first.init.headers.get('Shell-Callback') !== null,
    keyIsExpected: first.init.headers.get('Shell-Invoke-Key') === window.expectedKey,
    body: first.init.body
  }
  fetchAnswer = reply({ 'Content-Type': 'text/plain' }, 'missing Origin header')
  results.formError = await internals.invoke('plugin:app|version').catch((text) => 'rejected: ' + text)
  fetchAnswer = reply({ 'Shell-Response': 'ok', 'Content-Type': 'application/json; charset=utf-8' }, '{}')
  const withParameter = await internals.invoke('plugin:app|version')
  results.parameterReadAs = withParameter instanceof ArrayBuffer ? 'ArrayBuffer' : typeof withParameter

  // Body forms.
  fetchAnswer = reply({ 'Shell-Response': 'ok', 'Content-Type': 'application/json' }, 'null')
  await internals.invoke('echo', new Uint8Array([1, 2]))
  results.bytesContentType = requests[requests.length - 1].init.headers.get('Content-Type')
  await internals.invoke('echo', { data: new Uint8Array([3, 4]), map: new Map([['k', 1]]) })
  results.objectBody = requests[requests.length - 1].init.body
  await internals.invoke('echo', { a: 1 }, { headers: { 'Shell-Callback': '1', 'X-Extra': 'yes' } })
  const optioned = requests[requests.length - 1].init.headers
  results.optionHeaders = [optioned.get('X-Extra'), optioned.get('Shell-Callback') !== '1']

  // A failed request: one warning, the call settles over the message channel, later calls go there.
  window.chrome = window.chrome || {}
  window.chrome.webview = {
    postMessage: (text) => {
      const message = JSON.parse(text)
      posted.push(message)
      setTimeout(() => internals.runCallback(message.callback, 'by channel ' + message.cmd), 0)
    }
  }
  fetchAnswer = () => Promise.reject(new TypeError('blocked'))
  const fetchesBefore = requests.length
  results.afterFailure = await internals.invoke('plugin:window|title', new Uint8Array([9]))
  results.failureWarnings = warnings.splice(0).map((args) => args[0])
  results.secondCall = await internals.invoke('plugin:app|name')
  results.fetchesAfterFailure = requests.length - fetchesBefore
  results.postedMessage = {
    cmd: posted[0].cmd,
    payload: posted[0].payload,
    options: posted[0].options,
    keyIsExpected: posted[0].__SHELL_INVOKE_KEY__ === window.expectedKey,
    keys: Object.keys(posted[0])
  }
  results.callbacksLeft = internals.callbacks.size

  // Drag regions.
  document.getElementById('stage').innerHTML =
    '<div id="deep" data-shell-drag-region="deep"><span id="inner">x</span><button id="button">b</button></div>'
  const press = (id, detail) => {
    document.getElementById(id).dispatchEvent(
      new MouseEvent('mousedown', { bubbles: true, composed: true, button: 0, detail })
    )
  }
  posted.length = 0
  press('inner', 1)
  press('inner', 2)
  press('button', 1)
  await tick()
  results.dragCommands = posted.map((message) => message.cmd)

  // Event delivery to listeners.
  let delivered = null
  const handlerId = internals.transformCallback((event) => {
    delivered = event
  })
  window.__internal_unstable_listeners_object_id__ = { 'ledger:saved': { 5: { handlerId } } }
  window.__internal_unstable_listeners_function_id__({ event: 'ledger:saved', payload: { id: 1 } }, [4, 5])
  results.delivered = delivered
  window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('ledger:saved', 5)
  results.listenerCallbackRemoved = !internals.callbacks.has(handlerId)

  // The shell's own delivery script (window.deliverFromShell), whose payload has a key __proto__.
  let shellDelivered = null
  const shellHandlerId = internals.transformCallback((event) => {
    shellDelivered = event
  })
  window.__internal_unstable_listeners_object_id__['ledger:proto'] = { 6: { handlerId: shellHandlerId } }
  window.deliverFromShell()
  results.shellDeliveredKeys = shellDelivered && Object.keys(shellDelivered.payload)
  results.shellDeliveredProto = shellDelivered && shellDelivered.payload['__proto__']
  results.shellDeliveredPlainObject =
    shellDelivered && Object.getPrototypeOf(shellDelivered.payload) === Object.prototype

  document.getElementById('results').textContent = btoa(JSON.stringify(results))
})().catch((failure) => {
  document.getElementById('results').textContent = btoa(JSON.stringify({ failure: String(failure && failure.stack || failure) }))
})
