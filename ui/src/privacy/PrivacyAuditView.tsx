// Privacy Audit: what macOS keeps about the user and how the Mac is protected, one tab per
// source. Every switch to a tab loads it afresh; the filter is shared by the tabs that list
// items; the cleanup tab's three actions report their result above its cards.

import './privacy.css';
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  clearPasteboard, clearSiteData, getSecurityStatus, listRecentItems, listSiteData, listTccPermissions, listWifiHistory, resetQuicklookCache,
} from '../shared/commands/wrappers';
import { failureText } from '../shared/commands/failureText';
import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { PageHeader } from '../shared/blocks/PageHeader';
import { SegmentedControl } from '../shared/blocks/SegmentedControl';
import { LoadingState } from '../shared/blocks/ScanProgress';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { revealItem } from '../shared/queue/revealItem';
import { noReplies, PRIVACY_TABS, siteActionKey, tabHint, withoutSite, type PrivacyReplies, type PrivacyTab, type SiteData } from './privacyModel';
import { CleanupTab, FDA_TEXT, PermissionsTab, ProtectionsTab, RecentTab, WifiTab } from './PrivacyTabs';

const loaders: Record<PrivacyTab, () => Promise<unknown>> = {
  protections: getSecurityStatus,
  recent: listRecentItems,
  wifi: listWifiHistory,
  permissions: listTccPermissions,
  cleanup: listSiteData,
};

const tabLabel = (tab: PrivacyTab): string =>
  ({
    protections: t('privacy.tabProtections', 'Protections'),
    recent: t('privacy.tabRecent', 'Recent Items'),
    wifi: t('privacy.tabWifi', 'Wi-Fi History'),
    permissions: t('privacy.tabPermissions', 'Permissions'),
    cleanup: t('privacy.tabCleanup', 'Cleanup'),
  })[tab];

const subtitle = (tab: PrivacyTab): string =>
  ({
    protections: t('privacy.subtitleProtections', 'Security features built into macOS'),
    recent: t('privacy.subtitleRecent', 'Recent documents, apps and servers macOS remembers'),
    wifi: t('privacy.subtitleWifi', 'Wi-Fi networks this Mac remembers'),
    permissions: t('privacy.subtitlePermissions', 'Which apps can use your camera, microphone, files and more'),
    cleanup: t('privacy.subtitleCleanup', 'Clear per-site data, the Quick Look cache, and the clipboard'),
  })[tab];

const filterPlaceholder = (tab: PrivacyTab): string =>
  tab === 'recent'
    ? t('privacy.filterRecent', 'Filter by list or item')
    : tab === 'wifi'
      ? t('privacy.filterWifi', 'Filter by network')
      : t('privacy.filterApp', 'Filter by app or permission');

function hintText(hint: ReturnType<typeof tabHint>): string | null {
  if (hint === 'fda') return FDA_TEXT();
  if (hint === 'partial') return t('privacy.msgPartial', 'Only part of the permissions database could be read. Grant Full Disk Access to see all of it.');
  if (hint === 'unreadable') return t('privacy.msgUnreadable', 'The permissions database could not be read.');
  return null;
}

export function PrivacyAuditView() {
  const [tab, setTab] = useState<PrivacyTab>('protections');
  const [replies, setReplies] = useState<PrivacyReplies>(noReplies);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [filter, setFilter] = useState('');
  const [running, setRunning] = useState<string | null>(null);
  const [result, setResult] = useState<string | null>(null);
  // Only the newest load decides the loading state and the error: a slow reply of a tab the
  // user already left must not end the loading of the current one.
  const latestLoad = useRef(0);

  const load = async (which: PrivacyTab) => {
    const ticket = ++latestLoad.current;
    setLoading(true);
    setError(null);
    try {
      const reply = await loaders[which]();
      setReplies((current) => ({ ...current, [which]: reply }));
    } catch (failure) {
      if (ticket === latestLoad.current) setError(failureText(failure));
    } finally {
      if (ticket === latestLoad.current) setLoading(false);
    }
  };

  useEffect(() => {
    void load(tab);
  }, [tab]);

  const runAction = async (key: string, action: () => Promise<string>) => {
    setRunning(key);
    setResult(null);
    setError(null);
    try {
      setResult(await action());
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setRunning(null);
    }
  };

  const clearSite = (site: SiteData) => {
    if (site.running) {
      setError(t('privacy.siteRunningError', "Quit {{browser}} first, then refresh — site data can't be cleared while it's running.", { browser: site.browser }));
      return;
    }
    void runAction(siteActionKey(site), async () => {
      const freed = Number(await clearSiteData(site.paths)) || 0;
      setReplies((current) => ({ ...current, cleanup: withoutSite(current.cleanup ?? [], site) }));
      return t('privacy.siteCleared', 'Cleared {{host}} ({{size}} moved to Trash).', { host: site.host, size: formatBytes(freed) });
    });
  };

  const hint = hintText(tabHint(tab, replies));

  let body;
  if (loading) body = <LoadingState label={t('privacy.loading', 'Loading…')} />;
  else if (tab === 'protections' && replies.protections) body = <ProtectionsTab protections={replies.protections} />;
  else if (tab === 'recent' && replies.recent) body = <RecentTab reply={replies.recent} filter={filter} onReveal={(path) => void revealItem(path, setError)} />;
  else if (tab === 'wifi' && replies.wifi) body = <WifiTab reply={replies.wifi} filter={filter} />;
  else if (tab === 'permissions' && replies.permissions) body = <PermissionsTab reply={replies.permissions} filter={filter} />;
  else if (tab === 'cleanup')
    body = (
      <CleanupTab
        sites={replies.cleanup}
        filter={filter}
        running={running}
        onResetQuickLook={() => void runAction('ql', async () => String(await resetQuicklookCache()))}
        onClearClipboard={() =>
          void runAction('pb', async () => {
            await clearPasteboard();
            return t('privacy.clipboardCleared', 'Clipboard cleared.');
          })
        }
        onClearSite={clearSite}
      />
    );

  return (
    <div class="view privacy-view" data-tab={tab}>
      <PageHeader
        title={t('privacy.title', 'Privacy Audit')}
        subtitle={subtitle(tab)}
        actions={
          <button type="button" class="button button-primary" data-scan-action disabled={loading} onClick={() => void load(tab)}>
            {t('privacy.refresh', 'Refresh')}
          </button>
        }
      />
      <div class="privacy-toolbar">
        <SegmentedControl role="tablist" aria-label={t('privacy.sectionAria', 'Privacy section')}>
          {PRIVACY_TABS.map((id) => (
            <button type="button" role="tab" aria-selected={id === tab} class={id === tab ? 'active' : undefined} onClick={() => setTab(id)}>
              {tabLabel(id)}
            </button>
          ))}
        </SegmentedControl>
        {tab !== 'protections' && (
          <input
            type="search"
            class="privacy-filter"
            aria-label={t('privacy.filterAria', 'Filter')}
            placeholder={filterPlaceholder(tab)}
            value={filter}
            onInput={(event) => setFilter(event.currentTarget.value)}
          />
        )}
      </div>
      {hint && (
        <div class="fda-hint" role="note" data-testid="privacy-hint">
          {hint}
        </div>
      )}
      <ErrorBanner testId="privacy-error">{error}</ErrorBanner>
      {tab === 'cleanup' && result && (
        <div class="banner banner-info" role="status" data-testid="privacy-result">
          {result}
        </div>
      )}
      {body}
    </div>
  );
}
