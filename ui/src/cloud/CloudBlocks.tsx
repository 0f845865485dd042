// What both cloud views share: the switch between the space used on this machine and the size
// in the cloud, and the table of the largest files in the cloud.

import type { Ref } from 'preact';
import { useState } from 'preact/hooks';
import { formatBytes, formatNumber } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { SegmentedControl } from '../shared/blocks/SegmentedControl';
import { ShowAllButton } from '../shared/lists/ShowAllButton';
import { collapseItems } from '../shared/lists/collapsibleList';
import { fittingRowCount } from '../shared/lists/fittingRowCount';
import type { LargestCloud, SizeView } from './cloudModel';
import { DiskName, nameTip } from '../shared/names/diskNames';

export function SizeViewSwitch({ view, onChange }: { view: SizeView; onChange: (view: SizeView) => void }) {
  const choice = (value: SizeView, label: string, tip: string) => (
    <button type="button" class={`button${view === value ? ' active' : ''}`} aria-pressed={view === value} title={tip} data-size-view={value} onClick={() => onChange(value)}>
      {label}
    </button>
  );
  return (
    <SegmentedControl class="view-switcher" role="group" aria-label={t('clouds.sizeViewAria', 'Size view')}>
      {choice('local', t('clouds.onThisMac', 'On this Mac'), t('clouds.onThisMacTip', 'Space these files use on this Mac'))}
      {choice('cloud', t('clouds.inTheCloud', 'In the cloud'), t('clouds.inTheCloudTip', 'Total size in the cloud, including online-only files'))}
    </SegmentedControl>
  );
}

// `total` counts every file the roots know of; the table lists the largest as many as fit.
export function CloudFilesTable({ files, total }: { files: readonly LargestCloud[]; total: number }) {
  const [expanded, setExpanded] = useState(false);
  const { containerRef, firstRowRef, limit } = fittingRowCount(files.length);
  const rows = collapseItems(files, limit, expanded);
  return (
    <div class="cloud-files" ref={containerRef as Ref<HTMLDivElement>} data-testid="cloud-files">
      {total > files.length && (
        <p class="muted">
          {t('clouds.showingLargestOf', 'Showing the {{shown}} largest of {{total}} files.', { shown: formatNumber(files.length), total: formatNumber(total) })}
        </p>
      )}
      <table class="cloud-table">
        <thead>
          <tr>
            <th>{t('clouds.filesInTheCloud', 'Files In The Cloud')}</th>
            <th>{t('clouds.colPath', 'Path')}</th>
            <th>{t('clouds.colCloudSize', 'Cloud Size')}</th>
            <th>{t('clouds.colOnThisMac', 'On This Mac')}</th>
            <th>{t('clouds.colStatus', 'Status')}</th>
          </tr>
        </thead>
        <tbody>
          {rows.shown.map((file, index) => (
            <tr key={file.path} ref={index === 0 ? (firstRowRef as Ref<HTMLTableRowElement>) : undefined} data-testid="cloud-file">
              <td class="cloud-name"><DiskName text={file.name} /></td>
              <td class="muted cloud-path" title={nameTip(file.path)}>
                <DiskName text={file.path} />
              </td>
              <td>{formatBytes(file.size)}</td>
              <td>{formatBytes(file.local_size)}</td>
              <td>
                <span class={`badge ${file.on_this_mac ? 'badge-safe' : 'badge-review'}`}>
                  {file.on_this_mac ? t('clouds.statusOnThisMac', 'On this Mac') : t('clouds.statusOnlineOnly', 'Online-only')}
                </span>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {rows.collapsible && (
        <ShowAllButton expanded={expanded} hiddenCount={rows.hiddenCount} totalCount={files.length} noun={t('clouds.nounFiles', 'files')} onToggle={() => setExpanded(!expanded)} dock={false} />
      )}
    </div>
  );
}
