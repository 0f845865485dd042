// Extensions: the browsers' extensions and the user's Quick Look and Spotlight plug-ins, flagged
// where they take over the browser or come from outside a store, and moved to the Trash on request.

import '../uninstaller/apps.css';
import { useEffect, useState } from 'preact/hooks';
import { listExtensions, removeExtensions, scanExtensionFlags } from '../shared/commands/wrappers';
import { failureText } from '../shared/commands/failureText';
import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { PageHeader } from '../shared/blocks/PageHeader';
import { SelectionFooter } from '../shared/blocks/ActionFooter';
import { EmptyState } from '../shared/blocks/EmptyState';
import { LoadingState } from '../shared/blocks/ScanProgress';
import { TriCheckbox } from '../shared/blocks/TriCheckbox';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { sumPositive } from '../shared/lists/sorting';
import { askConfirm } from '../shared/dialogs/ConfirmDialog';
import { Icon } from '../shared/theme/icons';
import { showFindingsLater } from '../startup/startupModel';
import { headerState, keepListed, selectable, sourceText, toggleAll, type BrowserExtension, type PersistenceFinding } from './extensionsModel';
import { DiskName } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';

export function ExtensionsView() {
  const [items, setItems] = useState<BrowserExtension[] | null>(null);
  const [findings, setFindings] = useState<Map<string, PersistenceFinding>>(new Map());
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [loading, setLoading] = useState(false);
  const [removing, setRemoving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);

  const load = async () => {
    setLoading(true);
    setError(null);
    try {
      const listed = (await listExtensions()) as BrowserExtension[];
      setItems(listed);
      setSelected((current) => keepListed(listed, current));
      showFindingsLater(scanExtensionFlags(), setFindings);
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setLoading(false);
    }
  };

  useEffect(() => {
    void load();
  }, []);

  const list = items ?? [];
  const chosen = list.filter((item) => selected.has(item.path));
  const chosenSize = sumPositive(chosen, (item) => item.size);

  const remove = async () => {
    if (chosen.length === 0) return;
    const confirmed = await askConfirm({
      title: t('extensions.confirmTitle', 'Move extensions to the Trash?'),
      message: t(
        'extensions.confirmMessage',
        'This frees about {{amount}}. Only the extension folders move to the Trash and can be restored from History until you empty it. Browser settings and data are not touched; a browser may show a removed extension as missing or reinstall it.',
        { amount: formatBytes(chosenSize) },
      ),
      confirmLabel: t('extensions.moveToTrash', 'Move to Trash'),
      tone: 'danger',
      trashAction: true,
    });
    if (!confirmed) return;
    setRemoving(true);
    setError(null);
    setNotice(null);
    try {
      await removeExtensions(chosen.map((item) => item.path));
      setNotice(t('extensions.removedNotice', 'Selected extensions moved to the Trash (recoverable).'));
      setSelected(new Set());
      await load();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setRemoving(false);
    }
  };

  const toggle = (path: string) => {
    const next = new Set(selected);
    if (!next.delete(path)) next.add(path);
    setSelected(next);
  };

  const subtitle = loading
    ? t('extensions.loading', 'Loading…')
    : items === null
      ? ''
      : t('extensions.subtitle', list.length === 1 ? '{{count}} item · {{size}}' : '{{count}} items · {{size}}', {
          count: list.length,
          size: formatBytes(sumPositive(list, (item) => item.size)),
        });

  let body;
  if (loading && items === null) body = <LoadingState label={t('extensions.loading', 'Loading…')} />;
  else if (items !== null && list.length === 0)
    body = <EmptyState variant="no-results" title={t('extensions.emptyTitle', 'No Extensions Found')} body={t('extensions.emptyBody', 'No browser extensions or user plugins were found on this Mac.')} />;
  else if (items !== null)
    body = (
      <section class="extensions-section">
        <h2>
          {t('extensions.installed', 'Installed')} <span class="muted">{list.length}</span>
        </h2>
        <table class="extensions-table" data-testid="extensions-table">
          <thead>
            <tr>
              <th>
                <TriCheckbox
                  state={headerState(list, selected)}
                  disabled={selectable(list).length === 0 || removing}
                  aria-label={t('extensions.selectAllAria', 'Select all extensions')}
                  onChange={() => setSelected(toggleAll(list, selected))}
                />
              </th>
              <th>{t('extensions.colName', 'Name')}</th>
              <th>{t('extensions.colSource', 'Source')}</th>
              <th>{t('extensions.colSize', 'Size')}</th>
            </tr>
          </thead>
          <tbody>
            {list.map((item) => {
              const finding = findings.get(item.path);
              return (
                <tr key={item.path} data-testid="extension-row" data-path={item.path}>
                  <td>
                    <input
                      type="checkbox"
                      aria-label={t('extensions.selectItem', 'Select {{name}}', { name: wireDisplayText(item.name) })}
                      checked={selected.has(item.path)}
                      disabled={item.running || removing}
                      onChange={() => toggle(item.path)}
                    />
                  </td>
                  <td>
                    <DiskName text={item.name} />
                    {item.version && <span class="muted">{` v${item.version}`}</span>}
                    {finding && (
                      <span class={`badge ${finding.severity === 'suspicious' ? 'badge-danger' : 'badge-review'}`} title={finding.reasons.map(wireDisplayText).join('\n')}>
                        {finding.severity === 'suspicious' ? t('extensions.suspicious', '⚠ Suspicious') : t('extensions.review', 'Review')}
                      </span>
                    )}
                  </td>
                  <td>{sourceText(item)}</td>
                  <td>
                    {item.running ? (
                      <span class="muted" title={t('extensions.quitToRemove', 'Quit {{source}} to remove its extensions', { source: item.source })}>
                        {t('audit.quitBrowser', 'Quit {{name}} to continue', { name: item.source })}
                      </span>
                    ) : (
                      formatBytes(item.size)
                    )}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </section>
    );

  return (
    <div class="view extensions-view">
      <PageHeader
        title={t('extensions.title', 'Extensions')}
        icon={<Icon name="puzzle" size={20} />}
        subtitle={subtitle}
        actions={
          <button type="button" class="btn primary" data-scan-action disabled={loading || removing} onClick={() => void load()}>
            {t('extensions.refresh', 'Refresh')}
          </button>
        }
      />
      <p class="hint">
        {t(
          'extensions.hint',
          'Browser extensions from Chrome, Brave, Edge, Arc, Opera, Vivaldi and Chromium, plus Quick Look and Spotlight plugins in your Library. Quit a browser before removing its extensions.',
        )}
      </p>
      <ErrorBanner>{error}</ErrorBanner>
      {notice && (
        <div class="banner banner-info" role="status">
          {notice}
        </div>
      )}
      {body}
      {list.length > 0 && (
        <SelectionFooter
          count={chosen.length}
          bytes={chosenSize}
          selectedLabel={t('extensions.selected', 'selected')}
          actionLabel={removing ? t('extensions.movingToTrash', 'Moving to Trash…') : t('extensions.moveToTrashAmount', 'Move to Trash ({{amount}})', { amount: formatBytes(chosenSize) })}
          disabled={removing || chosen.length === 0}
          onAction={() => void remove()}
        />
      )}
    </div>
  );
}
