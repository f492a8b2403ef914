// The gallery page as the main window mounts it: one state per window, the
// page rebuilt into its element and reloaded when the history changes.
import { render } from 'preact';
import { GalleryPage } from './page';
import { enterGallery, type GalleryHooks } from './state';
import '../styles/gallery.css';

export type { GalleryHooks };

export function mountGallery(content: HTMLElement, hooks: GalleryHooks): { reload: () => void; unmount: () => void } {
  const gallery = enterGallery();
  render(<GalleryPage gallery={gallery} hooks={hooks} />, content);
  return {
    reload: () => void gallery.load(hooks),
    unmount: () => render(null, content),
  };
}
