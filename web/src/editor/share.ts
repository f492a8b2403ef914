// What an upload offers: the configured destinations and the one chosen.
import type { Settings } from '../bridge/settings';
import { destinationsForUpload, type Destination } from '../settings/upload-destinations';

export interface ShareOffer {
  configured: Destination[];
  selected: Destination;
  defaultId: string | null;
}

// The configured destinations with the default preselected; an automatic
// upload offers only that one. Null when none has an endpoint.
export function shareOffer(
  settings: Pick<Settings, 'uploadDestinations' | 'defaultUploadDestination'>,
  automatic: boolean,
): ShareOffer | null {
  const { configured, selected } = destinationsForUpload(settings, automatic);
  return selected ? { configured, selected, defaultId: settings.defaultUploadDestination ?? null } : null;
}
