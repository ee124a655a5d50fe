function processIpcMessage(message) {
  if (
    message instanceof ArrayBuffer ||
    ArrayBuffer.isView(message) ||
    Array.isArray(message)
  ) {
    return { contentType: 'application/octet-stream', data: message }
  }
  return { contentType: 'application/json', data: JSON.stringify(message) }
}
