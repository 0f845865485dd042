// What Homebrew installed and its services, which the user can start and stop after a
// confirmation, with the space a Homebrew cleanup would free.

import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { controlHomebrewService, getHomebrewCleanupEstimate, getHomebrewDetails, listHomebrewServices } from '../shared/commands/wrappers';
import { t } from '../shared/i18n/i18n';
import { confirmText, DiskName } from '../shared/names/diskNames';
import { askConfirm } from '../shared/dialogs/ConfirmDialog';
import { LoadingState } from '../shared/blocks/ScanProgress';
import { PageHeader } from '../shared/blocks/PageHeader';

export interface HomebrewPackage {
  name: string;
  versions: string[];
  kind: 'formula' | 'cask';
}

export interface HomebrewService {
  name: string;
  status: string;
}

interface Loaded {
  packages: HomebrewPackage[];
  services: HomebrewService[] | null; // null: Homebrew could not tell
}

export const packageLine = (p: HomebrewPackage) => [p.name, p.kind, p.versions.length > 0 ? p.versions.join(', ') : '—'].join(' · ');

export function HomebrewPanel({ tabs, onNavigate }: { tabs: ComponentChildren; onNavigate: (view: string) => void }) {
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadFailed, setLoadFailed] = useState(false);
  const [busy, setBusy] = useState(false);
  const [actionFailed, setActionFailed] = useState(false);
  const [estimate, setEstimate] = useState<string | null>(null);
  const [estimating, setEstimating] = useState(false);

  const load = async () => {
    setLoading(true);
    setLoadFailed(false);
    try {
      const [packages, services] = await Promise.all([getHomebrewDetails(), listHomebrewServices()]);
      setLoaded({ packages: packages as HomebrewPackage[], services: services as HomebrewService[] | null });
    } catch {
      setLoadFailed(true);
    } finally {
      setLoading(false);
    }
  };

  useEffect(() => {
    void load();
  }, []);

  const toggle = async (service: HomebrewService) => {
    const start = service.status !== 'started';
    const confirmed = await askConfirm({
      title: start ? t('homebrew.startTitle', 'Start service?') : t('homebrew.stopTitle', 'Stop service?'),
      message: t('homebrew.changeMessage', 'Change the running state of {{name}}?', { name: confirmText(service.name) }),
      confirmLabel: start ? t('common.start', 'Start') : t('common.stop', 'Stop'),
    });
    if (!confirmed) return;
    setBusy(true);
    setActionFailed(false);
    try {
      await controlHomebrewService(service.name, start);
      await load();
    } catch {
      setActionFailed(true);
    } finally {
      setBusy(false);
    }
  };

  const estimateCleanup = async () => {
    setEstimating(true);
    try {
      const line = await getHomebrewCleanupEstimate();
      setEstimate(typeof line === 'string' && line !== '' ? line : t('homebrew.noEstimate', 'No cleanup estimate was reported.'));
    } catch {
      setEstimate(t('homebrew.noEstimate', 'No cleanup estimate was reported.'));
    } finally {
      setEstimating(false);
    }
  };

  let body;
  if (loading && !loaded) body = <LoadingState label={t('common.loading', 'Loading…')} />;
  else if (loadFailed || !loaded)
    body = (
      <p class="banner banner-error" role="alert">
        {t('homebrew.loadFailed', 'Couldn’t read local developer data.')}
      </p>
    );
  else
    body = (
      <>
        <div class="homebrew-count">
          <span class="homebrew-count-value">{loaded.packages.length}</span>
          <span class="muted">{t('homebrew.installedPackages', 'Installed Homebrew packages')}</span>
        </div>
        <section data-testid="homebrew-services">
          <h2 class="section-title">{t('homebrew.servicesTitle', 'Homebrew services')}</h2>
          {loaded.services === null ? (
            <p class="muted">{t('homebrew.servicesUnavailable', 'Service status is unavailable.')}</p>
          ) : loaded.services.length === 0 ? (
            <p class="muted">{t('homebrew.noServices', 'No services reported.')}</p>
          ) : (
            <ul class="homebrew-list">
              {loaded.services.map((service) => (
                <li class="homebrew-row" data-testid="homebrew-service" data-name={service.name}>
                  <span>
                    <DiskName text={service.name} /> · {service.status}
                  </span>
                  <button type="button" class="btn" disabled={busy} onClick={() => void toggle(service)}>
                    {service.status === 'started' ? t('common.stop', 'Stop') : t('common.start', 'Start')}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>
        <section data-testid="homebrew-packages">
          <ul class="homebrew-list">
            {loaded.packages.map((p) => (
              <li class="homebrew-row muted">{packageLine(p)}</li>
            ))}
          </ul>
        </section>
      </>
    );

  return (
    <div class="homebrew-panel">
      <PageHeader
        title={t('updater.title', 'App Updater')}
        subtitle={t('homebrew.subtitle', 'Homebrew packages and services')}
        actions={
          <button type="button" class="btn" data-scan-action disabled={loading || busy} onClick={() => void load()}>
            {t('common.refresh', 'Refresh')}
          </button>
        }
      />
      {tabs}
      <div class="homebrew-actions">
        <button type="button" class="btn" disabled={estimating || busy} onClick={() => void estimateCleanup()}>
          {estimating ? t('updater.checking', 'Checking…') : t('homebrew.estimate', 'Estimate cleanup')}
        </button>
        <button type="button" class="btn" disabled={busy} onClick={() => onNavigate('devjunk')}>
          {t('homebrew.openDevJunk', 'Open Developer Junk')}
        </button>
      </div>
      {estimate !== null && (
        <p class="homebrew-estimate" data-testid="homebrew-estimate">
          {estimate}
        </p>
      )}
      {actionFailed && (
        <p class="banner banner-error" role="alert">
          {t('homebrew.actionFailed', 'The action failed. Refresh and try again.')}
        </p>
      )}
      {body}
    </div>
  );
}
