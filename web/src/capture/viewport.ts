// Waiting until the window has the size the capture needs: checked on every
// resize and on a timer that starts at 4 ms and doubles up to 50 ms.

export interface ViewportWatch {
  fits: () => boolean;
  // A newer capture or a close: stop waiting without failing.
  stale: () => boolean;
  // Calls the listener on every resize; returns the function that ends it.
  onResize: (listener: () => void) => () => void;
  now: () => number;
}

export function waitForFit(watch: ViewportWatch, limitMs: number, failure: () => Error): Promise<void> {
  if (watch.fits()) return Promise.resolve();
  return new Promise<void>((resolve, reject) => {
    const started = watch.now();
    let delay = 4;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let settled = false;
    let stopListening = () => {};
    const done = (ok: boolean) => {
      settled = true;
      stopListening();
      clearTimeout(timer);
      if (ok) resolve();
      else reject(failure());
    };
    const check = () => {
      if (settled) return;
      if (watch.stale() || watch.fits()) return done(true);
      if (watch.now() - started >= limitMs) done(false);
    };
    const tick = () => {
      check();
      // Once settled the polling ends; it would otherwise go on for the
      // page's life while the viewport fits.
      if (settled) return;
      delay = Math.min(50, delay * 2);
      timer = setTimeout(tick, delay);
    };
    stopListening = watch.onResize(check);
    timer = setTimeout(tick, delay);
  });
}
