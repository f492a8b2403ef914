// The loupe's box; the capture overlay and the windowed editor fill it
// through updateLoupeBox.
import type { Ref } from 'preact';
import { LOUPE_SIZE } from './loupe';

export function LoupeBox({ boxRef }: { boxRef?: Ref<HTMLDivElement> }) {
  return (
    <div class="loupe" hidden ref={boxRef}>
      <canvas width={LOUPE_SIZE} height={LOUPE_SIZE} />
      <div class="loupe-info">
        <span class="loupe-xy" />
        <span class="loupe-swatch" />
        <span class="loupe-colour" />
      </div>
    </div>
  );
}
