// The window takes the focus again or shows again: what other windows, the
// command line or an agent changed in the back end meanwhile, and that no
// event reports, is read again then. Returns the function that stops it.
export function onWindowWake(handler: () => void): () => void {
  const visible = () => {
    if (!document.hidden) handler();
  };
  window.addEventListener('focus', handler);
  document.addEventListener('visibilitychange', visible);
  return () => {
    window.removeEventListener('focus', handler);
    document.removeEventListener('visibilitychange', visible);
  };
}
