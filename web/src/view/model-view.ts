// A view drawn from a plain model, drawn again each time the model changes.
// Under @preact/signals a component that read a signal while drawing (every
// translation does) skips a draw whose props are the same objects as last
// time, so a model-driven window would keep its first frame: each draw here
// carries a new `drawn` number, which makes the props differ.
import { type ComponentType, h, render } from 'preact';

export type Drawn<P> = P & { drawn: number };

// The function that draws `View` with `props` into `root`, now and after
// every change of the model.
export function modelView<P extends object>(root: Element, View: ComponentType<Drawn<P>>, props: P): () => void {
  let drawn = 0;
  return () => {
    drawn += 1;
    render(h(View, { ...props, drawn }), root);
  };
}
