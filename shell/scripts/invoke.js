;(function () {
  const processIpcMessage = __RAW_process_ipc_message_fn__
  const osName = __TEMPLATE_os_name__
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__
  const invokeKey = __TEMPLATE_invoke_key__

  // Set once a protocol request failed; the document then keeps to the message channel.
  let customProtocolIpcFailed = false

  function canUseCustomProtocol(command) {
    if (customProtocolIpcFailed) {
      return false
    }
    // On Windows the protocol carries every command, the channel-data fetch included.
    return osName === 'windows' || command !== fetchChannelDataCommand
  }

  function readResponse(message, response) {
    const callbackId =
      response.headers.get('Shell-Response') === 'ok'
        ? message.callback
        : message.error
    const contentType = (response.headers.get('content-type') || '').split(',')[0]
    let body
    if (contentType === 'application/json') {
      body = response.json()
    } else if (contentType === 'text/plain') {
      body = response.text()
    } else {
      body = response.arrayBuffer()
    }
    return body.then((data) => ({ callbackId, data }))
  }

  function sendOverProtocol(message) {
    const { contentType, data } = processIpcMessage(message.payload)
    const headers = new Headers(
      (message.options && message.options.headers) || {}
    )
    headers.set('Content-Type', contentType)
    headers.set('Shell-Callback', message.callback)
    headers.set('Shell-Error', message.error)
    headers.set('Shell-Invoke-Key', invokeKey)

    fetch(window.__SHELL_INTERNALS__.convertFileSrc(message.cmd, 'ipc'), {
      method: 'POST',
      body: data,
      headers
    })
      .then((response) => readResponse(message, response))
      .then(
        ({ callbackId, data }) => {
          window.__SHELL_INTERNALS__.runCallback(callbackId, data)
        },
        (failure) => {
          console.warn(
            'IPC custom protocol failed, Shell will now use the postMessage interface instead',
            failure
          )
          customProtocolIpcFailed = true
          sendMessage(message)
        }
      )
  }

  function sendOverMessageChannel(message) {
    const options = Object.assign({}, message.options || {})
    options.customProtocolIpcBlocked = customProtocolIpcFailed
    const { data } = processIpcMessage({
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options,
      payload: message.payload,
      __SHELL_INVOKE_KEY__: invokeKey
    })
    window.ipc.postMessage(data)
  }

  function sendMessage(message) {
    if (canUseCustomProtocol(message.cmd)) {
      sendOverProtocol(message)
    } else {
      sendOverMessageChannel(message)
    }
  }

  Object.defineProperty(window.__SHELL_INTERNALS__, 'postMessage', {
    value: sendMessage
  })
})()
