// The Leftovers tab: files in ~/Library named after apps that are no longer installed, which
// the user can tick and move to the Trash.

import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { RichText } from '../shared/i18n/RichText';
import { ActionFooter } from '../shared/blocks/ActionFooter';
import { EmptyState } from '../shared/blocks/EmptyState';
import { ScanProgressBlock } from '../shared/blocks/ScanProgress';
import { TriCheckbox } from '../shared/blocks/TriCheckbox';
import { elapsedTimer } from '../shared/scan/elapsedTimer';
import { sumPositive } from '../shared/lists/sorting';
import { triState, type OrphanedLeftover } from './uninstallerModel';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';

export interface OrphanedLeftoversTabProps {
  list: OrphanedLeftover[] | null;
  shown: OrphanedLeftover[];
  selected: Set<string>;
  loading: boolean;
  cleaning: boolean;
  onSelect: (selected: Set<string>) => void;
  onClean: () => void;
}

export function OrphanedLeftoversTab({ list, shown, selected, loading, cleaning, onSelect, onClean }: OrphanedLeftoversTabProps) {
  const elapsedMs = elapsedTimer(loading && list === null);
  if (list === null)
    return <ScanProgressBlock label={t('uninstaller.scanningLeftovers', 'Scanning for leftovers of deleted apps…')} elapsedMs={elapsedMs} />;
  if (list.length === 0)
    return (
      <EmptyState
        variant="all-clear"
        title={t('uninstaller.noOrphanedTitle', 'No Orphaned Leftovers')}
        body={t(
          'uninstaller.noOrphanedBody',
          'Every reverse-DNS support, preferences, and cache entry in your Library maps to an installed app. Nothing left behind by a deleted app was found.',
        )}
      />
    );
  const chosen = list.filter((o) => selected.has(o.path));
  const size = sumPositive(chosen, (o) => o.size);
  const allState = triState(shown.filter((o) => selected.has(o.path)).length, shown.length);
  const toggle = (path: string) => {
    const next = new Set(selected);
    if (!next.delete(path)) next.add(path);
    onSelect(next);
  };
  return (
    <>
      <p class="hint">
        <RichText
          k="uninstaller.leftoversNote"
          def="Files in <c>~/Library</c> named after an app's bundle id whose application is no longer installed. Matching is conservative (reverse-DNS names only) — review before removing."
        />
      </p>
      <label class="checkbox-label" title={t('uninstaller.selectAllLeftoversTitle', 'Select every leftover')}>
        <TriCheckbox
          state={allState}
          disabled={loading || cleaning}
          aria-label={t('uninstaller.selectAllLeftoversAria', 'Select all orphaned leftovers')}
          onChange={() => onSelect(allState === 'all' ? new Set() : new Set(list.map((o) => o.path)))}
        />
        {t('common.selectAll', 'Select all')}
      </label>
      {shown.length === 0 ? (
        <EmptyState variant="no-matches" title={t('uninstaller.noLeftoversMatchTitle', 'No matches')} body={t('uninstaller.noLeftoversMatch', 'No leftovers match the current filter.')} />
      ) : (
        <ul class="app-list">
          {shown.map((o) => (
            <li key={o.path} class="app-row" data-testid="orphan-row">
              <input type="checkbox" aria-label={wireDisplayText(o.name)} checked={selected.has(o.path)} disabled={cleaning} onChange={() => toggle(o.path)} />
              <div class="app-row-text">
                <span class="item-name"><DiskName text={o.name} /></span>
                <span class="muted" title={nameTip(o.path)}>
                  {wireDisplayText(`${o.location} · ${o.bundle_id}`)}
                </span>
              </div>
              <span class="item-size">{formatBytes(o.size)}</span>
            </li>
          ))}
        </ul>
      )}
      <ActionFooter
        summary={
          <>
            <RichText k="uninstaller.reclaimableSummary" def="Reclaimable: <s>{{size}}</s>" params={{ size: formatBytes(size) }} />
            {chosen.length > 0 && ` ${t('uninstaller.selectedSuffix', '· {{count}} selected', { count: chosen.length })}`}
          </>
        }
      >
        <button type="button" class="btn large danger" disabled={cleaning || chosen.length === 0} onClick={onClean}>
          {cleaning ? t('uninstaller.cleaning', 'Cleaning…') : t('uninstaller.cleanBytes', 'Clean {{size}}', { size: formatBytes(size) })}
        </button>
      </ActionFooter>
    </>
  );
}
