// System Data: what macOS counts as "System Data", measured by the back end and explained part
// by part, with a way to the view that cleans each part that can be cleaned.

import './systemdata.css';
import { useEffect, useState } from 'preact/hooks';
import { getSystemData } from '../shared/commands/wrappers';
import { failureText } from '../shared/commands/failureText';
import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { PageHeader } from '../shared/blocks/PageHeader';
import { EmptyState } from '../shared/blocks/EmptyState';
import { LoadingState } from '../shared/blocks/ScanProgress';
import { openLabel, primaryItemId, sizeText, type SystemDataBreakdown } from './systemDataModel';

export function SystemDataView({ onNavigate }: { onNavigate: (view: string) => void }) {
  const [data, setData] = useState<SystemDataBreakdown | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const load = () => {
    setLoading(true);
    setError(null);
    getSystemData()
      .then((reply) => setData(reply as SystemDataBreakdown)) // a failure keeps the last good reply
      .catch((failure) => setError(failureText(failure)))
      .finally(() => setLoading(false));
  };
  useEffect(load, []);

  const primary = data ? primaryItemId(data.items) : null;
  const subtitle = data
    ? t('systemdata.subtitleMeasured', '{{size}} measured on disk, shown in plain language', { size: formatBytes(data.measured_bytes) })
    : t('systemdata.subtitle', 'What macOS counts as System Data, explained');

  return (
    <div class="view systemdata-view" data-testid="systemdata-view">
      <PageHeader
        title={t('systemdata.title', 'System Data')}
        subtitle={subtitle}
        actions={
          <button type="button" class="btn" data-scan-action disabled={loading} onClick={load}>
            {loading ? t('systemdata.measuring', 'Measuring…') : t('systemdata.refresh', 'Refresh')}
          </button>
        }
      />
      {error && (
        <p class="banner banner-error" role="alert">
          {error}
        </p>
      )}
      {loading && !data && <LoadingState label={t('systemdata.measuringLong', 'Measuring System Data…')} />}
      {data && data.items.length === 0 && (
        <EmptyState variant="all-clear" title={t('systemdata.nothingTitle', 'Nothing to report')} body={t('systemdata.nothing', 'Nothing to report.')} />
      )}
      {data && data.items.length > 0 && (
        <ul class="systemdata-list">
          {data.items.map((item) => (
            <li key={item.id} class="card systemdata-item" data-testid="systemdata-item" data-id={item.id}>
              <div class="systemdata-text">
                <strong>{item.label}</strong>
                <p class="muted">{item.explain}</p>
              </div>
              <span class="systemdata-size">{sizeText(item)}</span>
              {item.cleanable && item.view !== null && (
                <button type="button" class={item.id === primary ? 'btn primary' : 'btn'} onClick={() => onNavigate(item.view!)}>
                  {openLabel(item.view)}
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      <p class="muted small systemdata-note">
        {t('systemdata.note', 'Purgeable space and swap are shown for context but not added to the total, because macOS already counts them elsewhere.')}
      </p>
    </div>
  );
}
