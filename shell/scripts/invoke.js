;(function () {
  const processIpcMessage = __RAW_process_ipc_message_fn__
  const osName = __TEMPLATE_os_name__
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__
  const invokeKey = __TEMPLATE_invoke_key__

  Object.defineProperty(window.__SHELL_INTERNALS__, 'postMessage', {
    value: (message) => {
      const { contentType, data } = processIpcMessage(message.payload)
      const headers = new Headers((message.options && message.options.headers) || {})
      headers.set('Content-Type', contentType)
      headers.set('Shell-Callback', message.callback)
      headers.set('Shell-Error', message.error)
      headers.set('Shell-Invoke-Key', invokeKey)
      void osName
      void fetchChannelDataCommand
      fetch(window.__SHELL_INTERNALS__.convertFileSrc(message.cmd, 'ipc'), {
        method: 'POST',
        body: data,
        headers
      })
    }
  })
})()
