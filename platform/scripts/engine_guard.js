// The engine's guard (see platform/engine_document_scripts.h), called with whether zooming is off
// and whether the window follows the desktop's colour scheme.
((zoomOff, followsDesktopScheme) => {
  const isZoomReset = (event) =>
      event.isTrusted && event.ctrlKey && event.keyCode === 48 && event.key === '' && event.code === '';
  if (zoomOff) {
    for (const type of ['keydown', 'keyup'])
      addEventListener(type, (event) => { if (isZoomReset(event)) event.stopImmediatePropagation(); }, true);
  }
  const zoomKeys = ['+', '=', '-', '_', '0'];
  addEventListener('keydown', (event) => {
    const ctrl = event.ctrlKey || event.metaKey;
    const key = event.key.length === 1 ? event.key.toUpperCase() : event.key;
    const devtools = key === 'F12' || (ctrl && event.shiftKey && ['I', 'J', 'C'].includes(key));
    if (devtools || (zoomOff && ctrl && zoomKeys.includes(event.key))) event.preventDefault();
  }, true);
  if (zoomOff) {
    addEventListener('wheel', (event) => { if (event.ctrlKey) event.preventDefault(); },
                     { capture: true, passive: false });
  }
  // Added while the event is on its way, so it runs after every listener of the page.
  const refuseUntakenFiles = (event) => {
    if (!event.dataTransfer || !Array.from(event.dataTransfer.types).includes('Files')) return;
    const last = (late) => {
      removeEventListener(late.type, last);
      if (late.defaultPrevented) return;
      late.preventDefault();
      late.dataTransfer.dropEffect = 'none';
    };
    addEventListener(event.type, last);
  };
  addEventListener('dragenter', refuseUntakenFiles, true);
  addEventListener('dragover', refuseUntakenFiles, true);
  if (followsDesktopScheme && window === window.top) {
    matchMedia('(prefers-color-scheme: dark)').addEventListener('change', (event) => {
      const report = globalThis.__palmoraColorScheme;
      if (typeof report === 'function') report(event.matches ? 'dark' : 'light');
    });
  }
  // A zoomed page's viewport is smaller than its window, across and down alike (a window being
  // resized may have reached the one and not yet the other), and zoom steps are 10 % apart at
  // least. Its device pixel ratio changes with the zoom, which resizing the window leaves as it
  // is. A document may be laid out zoomed from the start, with no resize after: it is looked at
  // once it is shown, or loaded where it is not shown.
  if (zoomOff && window === window.top) {
    let undoing = 1;
    const check = () => {
      if (!innerWidth || !innerHeight || !outerWidth || !outerHeight) return;
      const zoom = outerWidth / innerWidth;
      if (Math.abs(zoom - 1) < 0.05 || Math.abs(zoom - outerHeight / innerHeight) > 0.02) {
        undoing = 1;
      } else if (zoom !== undoing) {
        undoing = zoom;
        const report = globalThis.__palmoraZoomed;
        if (typeof report === 'function') report('');
      }
    };
    let ratio = devicePixelRatio;
    addEventListener('resize', () => {
      if (devicePixelRatio === ratio) return;
      ratio = devicePixelRatio;
      check();
    });
    addEventListener('load', check);
    requestAnimationFrame(check);
  }
})
