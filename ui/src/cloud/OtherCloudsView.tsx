// Other Clouds: the sync folders of the other cloud services, with what each keeps on this
// machine and in the cloud. Read-only: a file deleted in a synced folder is deleted in the cloud.

import './cloud.css';
import { useMemo, useState } from 'preact/hooks';
import { scanCloudProviders } from '../shared/commands/wrappers';
import { formatBytes, formatNumber } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { PageHeader } from '../shared/blocks/PageHeader';
import { ScanButton } from '../shared/blocks/ScanButton';
import { ActionNote } from '../shared/blocks/ActionNote';
import { EmptyState, ScanFailedState } from '../shared/blocks/EmptyState';
import { ScanCta, ScanIntro } from '../shared/blocks/ScanIntro';
import { ScanProgress, ScanProgressBlock } from '../shared/blocks/ScanProgress';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { ShowAllButton, ShowAllDock } from '../shared/lists/ShowAllButton';
import { collapsibleList } from '../shared/lists/collapsibleList';
import { revealItem } from '../shared/queue/revealItem';
import { ScanRunner } from '../shared/scan/scanRunner';
import { reclaimEstimates } from '../shared/scan/reclaimEstimates';
import { CloudFilesTable, SizeViewSwitch } from './CloudBlocks';
import {
  mergedLargestCloud, rootFileCount, rootIsPartial, rootsSize, shownProviders,
  type CloudProvider, type CloudRoot, type LargestLocal, type SizeView,
} from './cloudModel';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';

const ESTIMATE_IDS = ['cloudstorage'];

// The counts after a root's size, each only when there is something to say.
function rootFacts(root: CloudRoot): string[] {
  const facts: string[] = [];
  if (root.local_files > 0) facts.push(t('clouds.rootDownloaded', '{{count}} downloaded', { count: formatNumber(root.local_files) }));
  if (root.online_only_files > 0) facts.push(t('clouds.rootOnlineOnly', '{{count}} online-only', { count: formatNumber(root.online_only_files) }));
  if (root.online_only_dirs > 0)
    facts.push(t('clouds.rootOnlineOnlyDirs', root.online_only_dirs === 1 ? '{{count}} online-only folder' : '{{count}} online-only folders', { count: root.online_only_dirs }));
  if (root.truncated) facts.push(t('clouds.rootPartial', 'some items could not be counted'));
  return facts;
}

function LargestLocalTable({ files, onReveal }: { files: readonly LargestLocal[]; onReveal: (path: string) => void }) {
  const rows = collapsibleList(files);
  return (
    <>
      <table class="cloud-table" data-testid="clouds-largest">
        <thead>
          <tr>
            <th>{t('clouds.largestDownloadedFiles', 'Largest Downloaded Files')}</th>
            <th>{t('clouds.colPath', 'Path')}</th>
            <th>{t('clouds.colOnThisMac', 'On This Mac')}</th>
            <th>{t('clouds.colAction', 'Action')}</th>
          </tr>
        </thead>
        <tbody>
          {rows.shown.map((file) => (
            <tr key={file.path}>
              <td class="cloud-name"><DiskName text={file.name} /></td>
              <td class="muted cloud-path" title={nameTip(file.path)}>
                <DiskName text={file.path} />
              </td>
              <td>{formatBytes(file.local_size)}</td>
              <td>
                <button type="button" class="button" aria-label={t('clouds.revealInFinderName', 'Reveal {{name}} in Finder', { name: wireDisplayText(file.name) })} onClick={() => onReveal(file.path)}>
                  {t('clouds.revealInFinder', 'Reveal in Finder')}
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {rows.collapsible && <ShowAllButton expanded={rows.expanded} hiddenCount={rows.hiddenCount} totalCount={files.length} noun={t('clouds.nounFiles', 'files')} onToggle={rows.toggle} />}
    </>
  );
}

function RootBlock({ root, view, onReveal }: { root: CloudRoot; view: SizeView; onReveal: (path: string) => void }) {
  const local = formatBytes(root.local_bytes);
  const size =
    view === 'cloud'
      ? t('clouds.rootMetaCloud', '{{cloud}} in the cloud · {{local}} on this Mac', { cloud: formatBytes(root.logical_bytes), local })
      : t('clouds.rootMetaLocal', '{{local}} on this Mac', { local });
  return (
    <div class="cloud-root" data-testid="clouds-root" data-path={root.path}>
      <div class="cloud-root-head">
        <span class="cloud-root-name" title={nameTip(root.path)}>
          <DiskName text={root.name} />
        </span>
        <button type="button" class="button" onClick={() => onReveal(root.path)}>
          {t('clouds.revealInFinder', 'Reveal in Finder')}
        </button>
      </div>
      <p class="muted cloud-root-meta">{[size, ...rootFacts(root)].join(' · ')}</p>
      {root.largest_local.length > 0 && <LargestLocalTable files={root.largest_local} onReveal={onReveal} />}
    </div>
  );
}

function ProviderSection({ provider, view, onReveal }: { provider: CloudProvider; view: SizeView; onReveal: (path: string) => void }) {
  return (
    <section class="card cloud-provider" data-testid="clouds-provider" data-kind={provider.kind}>
      <h2 class="cloud-provider-head">
        <span>{provider.label}</span>
        <span class="cloud-provider-size">{formatBytes(rootsSize(provider.roots, view))}</span>
      </h2>
      <p class="muted">
        {!provider.can_evict && t('clouds.listOnly', 'List only. ')}
        {provider.guidance}
      </p>
      {provider.roots.length === 0 ? (
        <p class="muted">{t('clouds.noSyncFolder', 'The app is installed but no sync folder was found.')}</p>
      ) : (
        provider.roots.map((root) => <RootBlock key={root.path} root={root} view={view} onReveal={onReveal} />)
      )}
    </section>
  );
}

export function OtherCloudsView({ runner: shellRunner }: { runner?: ScanRunner<CloudProvider[]> }) {
  const runner = useMemo(() => shellRunner ?? new ScanRunner<CloudProvider[]>('other_clouds'), [shellRunner]);
  const scanning = runner.scanning.value;
  const result = runner.result.value;
  const scanError = runner.error.value;
  const [view, setView] = useState<SizeView>('local');
  const [revealError, setRevealError] = useState<string | null>(null);
  const estimates = reclaimEstimates(ESTIMATE_IDS, result === null);
  const providers = shownProviders(result ?? []);
  const roots = providers.flatMap((p) => p.roots);
  const shownError = revealError ?? scanError;

  const scan = () => {
    setRevealError(null);
    void runner.run((scanId) => scanCloudProviders(scanId) as Promise<CloudProvider[]>);
  };
  const reveal = (path: string) => void revealItem(path, setRevealError);

  const amount = formatBytes(rootsSize(roots, view));
  const subtitle =
    providers.length === 0
      ? t('clouds.subtitleDefault', 'See how much space your connected cloud services use on this Mac')
      : view === 'cloud'
        ? t('clouds.subtitleCloud', '{{amount}} in the cloud across your connected cloud services (not all stored on this Mac)', { amount })
        : t('clouds.subtitleLocal', '{{amount}} downloaded across your connected cloud services', { amount });

  let body;
  if (view === 'cloud' && providers.length > 0) {
    const files = mergedLargestCloud(roots);
    body =
      files.length === 0 ? (
        <EmptyState variant="no-results" title={t('clouds.noListedFilesTitle', 'No files to show')} body={t('clouds.noListedFilesBody', 'No files were found in the folders that could be scanned.')} />
      ) : (
        <CloudFilesTable files={files} total={roots.reduce((sum, root) => sum + rootFileCount(root), 0)} />
      );
  } else if (scanning && result)
    body = <ScanProgressBlock label={t('clouds.measuringFolders', 'Measuring cloud sync folders…')} elapsedMs={runner.elapsedMs.value} onCancel={() => runner.cancel()} />;
  else if (!scanning && scanError && !result) body = <ScanFailedState message={scanError} onRetry={scan} />;
  else if (!result)
    body = (
      <ScanIntro
        icon="cloud"
        title={t('clouds.scanTitle', 'Scan Cloud Folders')}
        body={t('clouds.scanBody', 'Finds the sync folders of every connected cloud service (Dropbox, Google Drive, OneDrive, Box and more) and shows how much of each is downloaded on this Mac and how much is online-only. Nothing is changed.')}
        cta={<ScanCta label={t('clouds.heroCta', 'Scan Now')} onClick={scan} />}
        scanning={scanning}
        progress={<ScanProgress label={t('clouds.measuringFolders', 'Measuring cloud sync folders…')} elapsedMs={runner.elapsedMs.value} onCancel={() => runner.cancel()} />}
        previewLabel={t('clouds.previewLabel', "WHAT WE'LL MEASURE")}
        previews={[
          { icon: 'cloud', name: t('clouds.prevServicesName', 'Connected services'), desc: t('clouds.prevServicesDesc', 'Dropbox, Google Drive, OneDrive, Box and more') },
          { icon: 'download', name: t('clouds.prevLocalName', 'Downloaded locally'), desc: t('clouds.prevLocalDesc', 'Files taking real space on this Mac'), estimate: estimates.map.cloudstorage?.bytes, estimatePending: estimates.pending },
          { icon: 'globe', name: t('clouds.prevOnlineName', 'Online-only'), desc: t('clouds.prevOnlineDesc', 'Placeholders that cost no local space') },
        ]}
        footer={t('clouds.previewFoot', 'Read-only — this view measures your cloud folders and never changes or removes anything.')}
      />
    );
  else if (providers.length === 0)
    body = <EmptyState variant="no-results" title={t('clouds.noAppsTitle', 'No Other Cloud Apps Found')} body={t('clouds.noAppsBody', 'No Dropbox, Google Drive, OneDrive or other cloud sync folder was found.')} />;
  else body = providers.map((provider) => <ProviderSection key={provider.kind} provider={provider} view={view} onReveal={reveal} />);

  return (
    <div class="view clouds-view">
      <PageHeader
        title={t('clouds.title', 'Other Clouds')}
        subtitle={subtitle}
        actions={
          <>
            <SizeViewSwitch view={view} onChange={setView} />
            <ScanButton hasResult={result !== null} scanning={scanning} scanningLabel={t('clouds.scanning', 'Scanning…')} disabled={scanning} onClick={scan} testId="clouds-scan" />
          </>
        }
      />
      <ActionNote summary={t('audit.cloudsActionNote', 'View only. Manage downloads in Finder.')}>
        {t('clouds.readOnlyHint', "Read-only. Brisklane never deletes files in these folders: they sync, so deleting a file here deletes it from the cloud too. To free space, keep files online-only with the provider's own option in Finder.")}
      </ActionNote>
      {roots.some(rootIsPartial) && <p class="muted">{t('clouds.partialTotals', 'Totals may be incomplete: online-only folders and inaccessible items are not counted in full.')}</p>}
      {result && <ErrorBanner testId="clouds-error">{shownError}</ErrorBanner>}
      {body}
      <ShowAllDock />
    </div>
  );
}
