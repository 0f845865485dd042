// The headline over a result list: how much space the scan found, with the size emphasised.

import type { ComponentChild } from 'preact';
import { formatBytes } from '../commands/format';
import { RichText } from '../i18n/RichText';

const sizeTags = { s: (children: ComponentChild[]) => <strong class="reclaim-headline-size">{children}</strong> };

export function ReclaimHeadline({ bytes, detail, found = false }: { bytes: number; detail?: ComponentChild; found?: boolean }) {
  if (!(bytes > 0)) return null;
  const params = { size: formatBytes(bytes) };
  return (
    <div class="reclaim-headline" role="status">
      <h2>
        {found ? (
          <RichText k="reclaim.largeHeadline" def="Large & old files found: <s>{{size}}</s>" params={params} tags={sizeTags} />
        ) : (
          <RichText k="audit.potentialSpace" def="<s>{{size}}</s> potentially reclaimable" params={params} tags={sizeTags} />
        )}
      </h2>
      {detail && <p class="reclaim-headline-sub">{detail}</p>}
    </div>
  );
}
