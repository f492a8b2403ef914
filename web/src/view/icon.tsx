// The line icons as a component, for views built with Preact.
import { ICONS } from '../bridge/dom';

export function Icon({ name }: { name: string }) {
  const body = ICONS[name];
  if (!body) return null;
  // The bodies are fixed markup from the table above, never page data.
  return (
    <svg
      class="icon"
      viewBox="0 0 24 24"
      width="18"
      height="18"
      fill="none"
      stroke="currentColor"
      stroke-width="1.8"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      dangerouslySetInnerHTML={{ __html: body }}
    />
  );
}
