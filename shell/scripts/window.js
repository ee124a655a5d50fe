;(function () {
  const osName = __TEMPLATE_os_name__
  void osName

  const clickableTags = new Set([
    'A',
    'BUTTON',
    'INPUT',
    'SELECT',
    'TEXTAREA',
    'LABEL',
    'SUMMARY'
  ])
  const clickableRoles = new Set([
    'button',
    'link',
    'menuitem',
    'tab',
    'checkbox',
    'radio',
    'switch',
    'option'
  ])

  function isClickable(element) {
    if (clickableTags.has(element.tagName)) {
      return true
    }
    const editable = element.getAttribute('contenteditable')
    if (editable !== null && editable !== 'false') {
      return true
    }
    const tabindex = element.getAttribute('tabindex')
    if (tabindex !== null && tabindex !== '-1') {
      return true
    }
    const role = element.getAttribute('role')
    return role !== null && clickableRoles.has(role)
  }

  function isDragRegion(event) {
    for (const entry of event.composedPath()) {
      if (!(entry instanceof HTMLElement)) {
        continue
      }
      const value = entry.getAttribute('data-shell-drag-region')
      if (value === null) {
        if (isClickable(entry)) {
          return false
        }
        continue
      }
      if (value === 'false') {
        return false
      }
      if (value === 'deep') {
        return true
      }
      if (value === '' || value === 'true') {
        return entry === event.target
      }
    }
    return false
  }

  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) {
      return
    }
    if (!isDragRegion(event)) {
      return
    }
    event.preventDefault()
    event.stopImmediatePropagation()
    const command =
      event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging'
    window.__SHELL_INTERNALS__.invoke('plugin:window|' + command)
  })
})()
