// One group of the Duplicate Finder: its checkbox, title and figures, then its files with the
// kept one first, five of them until the user asks for all, which the windowed list draws.

import { useState } from 'preact/hooks';
import { formatBytes, formatDate } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { TriCheckbox } from '../shared/blocks/TriCheckbox';
import { ShowAllButton } from '../shared/lists/ShowAllButton';
import { collapseItems } from '../shared/lists/collapsibleList';
import { GroupRows } from '../shared/lists/GroupRows';
import { CompareMediaDialog } from '../shared/media/CompareMediaDialog';
import { HoverPreviewButton } from '../shared/media/HoverPreviewButton';
import {
  groupCandidates, isLocked, isMarked, keptIndex, reclaimableInCopies, triState, type DisplayGroup, type DuplicateFile, type KeepPolicy, type Marks,
} from './duplicatesModel';
import { DiskName, nameTip } from '../shared/names/diskNames';

const SHOWN_FILES = 5;
const ROW_PX = 32;

export interface DuplicateGroupBlockProps {
  group: DisplayGroup;
  policy: KeepPolicy;
  protectGit: boolean;
  marks: Marks;
  disabled: boolean;
  onMark: (files: DuplicateFile[], on: boolean) => void;
  onError: (message: string) => void;
}

export function DuplicateGroupBlock({ group, policy, protectGit, marks, disabled, onMark, onError }: DuplicateGroupBlockProps) {
  const [expanded, setExpanded] = useState(false);
  const [comparing, setComparing] = useState(false);
  const kept = keptIndex(group, policy);
  const ordered = [group.files[kept], ...group.files.filter((_, i) => i !== kept)];
  const { shown, hiddenCount, collapsible } = collapseItems(ordered, SHOWN_FILES, expanded);
  const candidates = groupCandidates(group, policy, protectGit);
  const state = triState(candidates, marks, protectGit);
  const title =
    group.uniformSize !== null
      ? t('duplicates.groupTitleEach', '{{count}} copies · {{size}} each', { count: group.files.length, size: formatBytes(group.uniformSize) })
      : t('duplicates.groupTitleInCopies', '{{count}} copies · {{size}} in copies', { count: group.files.length, size: formatBytes(group.wasted_space) });
  return (
    <section class="card dup-group" data-testid="dup-group" data-key={group.key}>
      <header class="dup-group-head">
        <TriCheckbox
          state={state}
          disabled={disabled || candidates.length === 0}
          title={t('duplicates.groupCheckTip', 'Select all duplicate copies in this group (the KEEP copy is always kept)')}
          aria-label={t('duplicates.groupCheckAria', 'Select the copies in this group')}
          onChange={() => onMark(candidates, state !== 'all')}
        />
        <span class="dup-group-title">{title}</span>
        {group.similarity !== null && (
          <span class="badge" title={t('duplicates.filenameSimilarity', 'Filename similarity')}>
            {t('duplicates.nameMatch', '{{percent}}% name match', { percent: group.similarity })}
          </span>
        )}
        <button type="button" class="btn small" onClick={() => setComparing(true)} data-testid="compare-media">
          {t('audit.compareMedia', 'Compare Media')}
        </button>
        <span class="dup-group-reclaim muted">
          {t('duplicates.reclaimable', '{{size}} reclaimable', { size: formatBytes(reclaimableInCopies(group, policy)) })}
        </span>
      </header>
      <GroupRows
        class="dup-files"
        items={shown}
        expanded={expanded}
        rowHeight={ROW_PX}
        rowKey={(file) => file.path}
        renderRow={(file) => <FileRow file={file} kept={file === group.files[kept]} protectGit={protectGit} marks={marks} disabled={disabled} onMark={onMark} onError={onError} />}
      />
      {collapsible && (
        <ShowAllButton
          dock={false}
          expanded={expanded}
          hiddenCount={hiddenCount}
          totalCount={ordered.length}
          noun={t('duplicates.nounCopies', 'copies')}
          onToggle={() => setExpanded(!expanded)}
        />
      )}
      {comparing && <CompareMediaDialog original={ordered[0]} copies={ordered.slice(1)} onClose={() => setComparing(false)} />}
    </section>
  );
}

interface FileRowProps {
  file: DuplicateFile;
  kept: boolean;
  protectGit: boolean;
  marks: Marks;
  disabled: boolean;
  onMark: DuplicateGroupBlockProps['onMark'];
  onError: DuplicateGroupBlockProps['onError'];
}

function FileRow(props: FileRowProps) {
  const { file, kept, protectGit, marks, disabled, onMark, onError } = props;
  const locked = isLocked(file, protectGit);
  const marked = isMarked(file, marks, protectGit);
  return (
    <div class={`dup-file${marked ? ' marked' : ''}`} data-testid="dup-file" data-path={file.path}>
      <label title={locked ? t('duplicates.gitLockedTip', 'Protected: git-tracked items can\'t be deleted (toggle off "Don\'t delete git-tracked items" to allow)') : undefined}>
        <input
          type="checkbox"
          checked={marked}
          disabled={disabled || locked}
          aria-label={locked ? t('duplicates.gitLockedAria', 'Git-tracked, cannot be deleted') : t('duplicates.deleteAria', 'Move this copy to the Trash')}
          onChange={() => onMark([file], !marked)}
        />
        <span class="dup-file-name"><DiskName text={file.name} /></span>
      </label>
      {kept && !marked && <span class="badge keep-badge">{t('duplicates.keep', 'KEEP')}</span>}
      {file.tracked_git_asset && (
        <span class="badge warn-badge" title={t('duplicates.gitTrackedTip', 'This file is tracked in a git repository')}>
          {t('duplicates.gitTracked', '⚠ Git-Tracked')}
        </span>
      )}
      <span class="dup-file-path muted" title={nameTip(file.path)}><DiskName text={file.path} /></span>
      <span class="dup-file-date muted">{formatDate(file.modified)}</span>
      <HoverPreviewButton path={file.path} name={file.name} onError={onError} />
    </div>
  );
}
