(event, eventId) => (function (listeners) {
  const forEvent = listeners[event] || {}
  const listener = forEvent[eventId]
  if (listener) {
    window['__SHELL_INTERNALS__'].unregisterCallback(listener.handlerId)
  }
})(window['__internal_unstable_listeners_object_id__'] || {})
