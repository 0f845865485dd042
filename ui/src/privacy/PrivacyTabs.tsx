// The five bodies of the Privacy Audit: each shows one reply, filtered, as a table or as the
// empty state that explains why there is nothing to show.

import { formatBytes, formatDate } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { onMacOS } from '../shared/platform';
import { RichText } from '../shared/i18n/RichText';
import { ActionNote } from '../shared/blocks/ActionNote';
import { EmptyState } from '../shared/blocks/EmptyState';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';
import {
  exampleNames, filterNetworks, filterPermissions, filterRecentLists, filterSites, siteActionKey, wifiColumns,
  type Protection, type RecentItems, type SiteData, type TccPermissions, type WifiHistory,
} from './privacyModel';

export const FDA_TEXT = () =>
  t('privacy.msgFda', 'Full Disk Access is required to read this. Grant it in System Settings → Privacy & Security → Full Disk Access, then Refresh.');

const PROTECTION_TEXTS: Record<string, [string, string]> = {
  sip: ['System Integrity Protection', 'Keeps system files and running system processes from being changed, even by administrators.'],
  gatekeeper: ['Gatekeeper', 'Checks that apps you open come from identified developers and have not been altered.'],
  filevault: ['FileVault', 'Encrypts the startup disk so its data cannot be read without your password.'],
  firewall: ['Firewall', 'Blocks unwanted incoming network connections to apps and services.'],
  xprotect: ['XProtect', 'Built-in malware signatures that macOS checks apps and files against.'],
  xprotect_remediator: ['XProtect Remediator', 'Looks for known malware in the background and removes it.'],
  security_updates: ['Automatic security responses', 'Installs security responses and system data files automatically.'],
};

function ProtectionStatus({ state }: { state: string }) {
  if (state === 'on') return <span class="badge badge-safe">{t('privacy.protOn', 'On')}</span>;
  if (state === 'off') return <span class="badge badge-review">{t('privacy.protOff', 'Off')}</span>;
  return <span class="muted">{t('privacy.protUnknown', "Couldn't read")}</span>;
}

export function ProtectionsTab({ protections }: { protections: Protection[] }) {
  return (
    <>
      <table class="privacy-table" data-testid="privacy-protections">
        <thead>
          <tr>
            <th>{t('privacy.colProtection', 'Protection')}</th>
            <th>{t('privacy.colStatus', 'Status')}</th>
          </tr>
        </thead>
        <tbody>
          {protections.map((p) => {
            const [name, desc] = PROTECTION_TEXTS[p.id] ?? [p.id, ''];
            const version = p.version ?? null;
            return (
              <tr data-protection={p.id}>
                <td>
                  <div class="privacy-name">{t(`privacy.prot.${p.id}.name`, name)}</div>
                  <div class="muted privacy-detail">{t(`privacy.prot.${p.id}.desc`, desc)}</div>
                  {version !== null && (
                    <div class="muted privacy-detail">
                      {p.updated_secs !== null && p.updated_secs !== undefined
                        ? t('privacy.protVersionUpdated', 'version {{version}} · updated {{when}}', { version, when: formatDate(p.updated_secs) })
                        : t('privacy.protVersion', 'version {{version}}', { version })}
                    </div>
                  )}
                </td>
                <td>
                  <ProtectionStatus state={p.state} />
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <ActionNote summary={t('privacy.protNote', 'View only. Manage these protections in System Settings.')}>
        {t('audit.protectionsActionNote', 'Read-only. Brisklane reports these and never changes them. To change one, use System Settings → Privacy & Security or Network.')}
      </ActionNote>
    </>
  );
}

function recentExamples(count: number | null | undefined, names: string[], shown: string[]) {
  if (names.length > 0)
    return (
      <span title={names.map(wireDisplayText).join('\n')}>
        {shown.map((name, i) => (
          <>
            {i > 0 && ', '}
            <DiskName text={name} />
          </>
        ))}
      </span>
    );
  if (count === 0) return <span class="muted">{t('privacy.recentListEmpty', 'No items')}</span>;
  return <span class="muted">{t('privacy.recentNamesUnavailable', 'Names unavailable')}</span>;
}

export function RecentTab({ reply, filter, onReveal }: { reply: RecentItems; filter: string; onReveal: (path: string) => void }) {
  if (reply.lists.length === 0)
    return reply.message ? (
      <EmptyState variant="no-results" title={t('privacy.recentUnavailableTitle', 'Recent Lists Unavailable')} body={FDA_TEXT()} />
    ) : (
      <EmptyState
        variant="no-results"
        title={t('privacy.noRecentTitle', 'No Recent Items Found')}
        body={t('privacy.noRecentBody', 'macOS has no recent-item lists stored for this account.')}
      />
    );
  const lists = filterRecentLists(reply.lists, filter);
  return (
    <>
      <p class="muted privacy-explainer">
        {t(
          'privacy.recentExplainer',
          'Each row is a list macOS keeps of recently used documents, apps, or servers—not an audit event. Counts and examples come from the list when readable. Size and updated date describe the list file, not the items in it. Reveal opens that list file in Finder; it does not clear your history.',
        )}
      </p>
      {lists.length === 0 ? (
        <p class="muted">{t('privacy.recentNoMatches', 'No lists or item names match your search.')}</p>
      ) : (
        <table class="privacy-table" data-testid="privacy-recent">
          <thead>
            <tr>
              <th>{t('privacy.colRecentList', 'macOS list')}</th>
              <th>{t('privacy.colStoredItems', 'Stored items')}</th>
              <th title={t('privacy.examplesTip', 'Up to three item names stored by macOS')}>{t('privacy.colExamples', 'Examples')}</th>
              <th>{t('privacy.colListSize', 'List file size')}</th>
              <th>{t('privacy.colListUpdated', 'List updated')}</th>
              <th>{t('privacy.colAction', 'Action')}</th>
            </tr>
          </thead>
          <tbody>
            {lists.map((list) => (
              <tr data-testid="recent-list">
                <td title={nameTip(list.path)}>{list.label}</td>
                <td>{typeof list.item_count === 'number' ? list.item_count : <span class="muted">{t('privacy.listUnavailable', 'Unavailable')}</span>}</td>
                <td>{recentExamples(list.item_count, list.names, exampleNames(list))}</td>
                <td>{formatBytes(list.size)}</td>
                <td>{formatDate(list.modified)}</td>
                <td>
                  <button type="button" class="button" aria-label={t('privacy.revealAria', 'Reveal {{label}} in Finder', { label: list.label })} onClick={() => onReveal(list.path)}>
                    {t('privacy.reveal', 'Reveal')}
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </>
  );
}

export function WifiTab({ reply, filter }: { reply: WifiHistory; filter: string }) {
  const networks = filterNetworks(reply.networks, filter);
  if (networks.length === 0) {
    const body = reply.message
      ? onMacOS()
        ? t('privacy.msgWifi', 'macOS did not return the saved Wi-Fi list. You can view known networks in System Settings → Wi-Fi.')
        : t('privacy.msgWifiHere', 'Brisklane can’t read the saved Wi-Fi networks on this system.')
      : reply.networks.length > 0
        ? t('privacy.wifiNoMatch', 'No saved networks match your filter.')
        : t('privacy.wifiEmpty', 'macOS returned an empty list of saved networks.');
    return (
      <EmptyState
        variant="no-results"
        title={reply.message ? t('privacy.wifiUnavailableTitle', 'Wi-Fi History Unavailable') : t('privacy.noWifiTitle', 'No Wi-Fi Networks Found')}
        body={body}
      />
    );
  }
  const columns = wifiColumns(reply.networks);
  return (
    <table class="privacy-table" data-testid="privacy-wifi">
      {reply.names_only && <caption class="muted">{t('privacy.wifiNoDates', 'macOS did not make join dates available.')}</caption>}
      <thead>
        <tr>
          <th>{t('privacy.colNetwork', 'Network')}</th>
          {columns.security && <th>{t('privacy.colSecurity', 'Security')}</th>}
          {columns.savedOn && <th>{t('privacy.colSavedOn', 'Saved On')}</th>}
          {columns.lastConnected && <th>{t('privacy.colLastConnected', 'Last Connected')}</th>}
        </tr>
      </thead>
      <tbody>
        {networks.map((n) => (
          <tr>
            <td>
              {n.ssid}
              {n.connected && <span class="badge badge-safe privacy-connected">{t('privacy.connected', 'Connected')}</span>}
            </td>
            {columns.security && <td>{n.security ?? <span class="muted">{t('privacy.listUnavailable', 'Unavailable')}</span>}</td>}
            {columns.savedOn && <td>{formatDate(n.added_at)}</td>}
            {columns.lastConnected && <td>{formatDate(n.last_connected)}</td>}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function PermissionsTab({ reply, filter }: { reply: TccPermissions; filter: string }) {
  const entries = filterPermissions(reply.entries, filter);
  if (entries.length === 0)
    return reply.needs_full_disk_access ? (
      <EmptyState
        variant="grant-fda"
        title={t('privacy.fdaNeededTitle', 'Full Disk Access Needed')}
        body={t('privacy.fdaNeededBody', 'Grant Full Disk Access to this app, then press Refresh.')}
      />
    ) : (
      <EmptyState variant="no-results" title={t('privacy.noPermsTitle', 'No Permissions Found')} body={t('privacy.noPermsBody', 'No matching permission grants.')} />
    );
  return (
    <table class="privacy-table" data-testid="privacy-permissions">
      <thead>
        <tr>
          <th>{t('privacy.colPermission', 'Permission')}</th>
          <th>{t('privacy.colApp', 'App')}</th>
          <th>{t('privacy.colStatus', 'Status')}</th>
          <th>{t('privacy.colChanged', 'Changed')}</th>
        </tr>
      </thead>
      <tbody>
        {entries.map((e) => (
          <tr data-testid="permission-row">
            <td>{e.service_label}</td>
            <td class="privacy-client" title={nameTip(e.client)}>
              <DiskName text={e.client} />
            </td>
            <td>{e.status === 'Allowed' ? <span class="privacy-allowed">{`● ${t('privacy.allowed', 'Allowed')}`}</span> : `○ ${e.status}`}</td>
            <td>{formatDate(e.last_modified)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export interface CleanupTabProps {
  sites: SiteData[] | null;
  filter: string;
  running: string | null;
  onResetQuickLook: () => void;
  onClearClipboard: () => void;
  onClearSite: (site: SiteData) => void;
}

function SiteTable({ sites, filter, running, onClearSite }: Pick<CleanupTabProps, 'filter' | 'running' | 'onClearSite'> & { sites: SiteData[] }) {
  const title = t('privacy.perSiteTitle', 'Per-site Data');
  if (sites.length === 0)
    return <EmptyState variant="no-results" title={t('privacy.perSiteNoneTitle', 'Nothing Stored')} body={t('privacy.perSiteNone', 'No per-site path-based storage found.')} />;
  return (
    <table class="privacy-table" data-testid="privacy-sites" aria-label={title}>
      <thead>
        <tr>
          <th>{t('privacy.colSite', 'Site')}</th>
          <th>{t('privacy.colBrowser', 'Browser')}</th>
          <th>{t('privacy.colProfile', 'Profile')}</th>
          <th>{t('privacy.colSize', 'Size')}</th>
          <th>{t('privacy.colAction', 'Action')}</th>
        </tr>
      </thead>
      <tbody>
        {filterSites(sites, filter).map((site) => (
          <tr data-testid="site-row">
            <td title={site.paths.map(wireDisplayText).join('\n')}>{site.host}</td>
            <td>{site.browser}</td>
            <td>{site.profile}</td>
            <td>{formatBytes(site.size)}</td>
            <td>
              {site.running ? (
                <button type="button" class="button" disabled title={t('privacy.quitBrowserFirst', 'Quit {{browser}} first', { browser: site.browser })}>
                  {t('privacy.browserRunning', 'Browser running')}
                </button>
              ) : (
                <button type="button" class="btn danger" disabled={running !== null} onClick={() => onClearSite(site)}>
                  {running === siteActionKey(site) ? t('privacy.clearing', 'Clearing…') : t('privacy.clear', 'Clear')}
                </button>
              )}
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function CleanupTab({ sites, filter, running, onResetQuickLook, onClearClipboard, onClearSite }: CleanupTabProps) {
  return (
    <>
      <div class="privacy-cards">
        <section class="card privacy-card">
          <h2>{t('privacy.qlTitle', 'Quick Look Cache')}</h2>
          <p class="muted">
            <RichText k="privacy.qlBody" def="Purge previews/thumbnails macOS generated for files you've previewed (<c>qlmanage -r cache</c>)." />
          </p>
          <button type="button" class="btn danger" disabled={running !== null} onClick={onResetQuickLook}>
            {running === 'ql' ? t('privacy.resetting', 'Resetting…') : t('privacy.resetCache', 'Reset Cache')}
          </button>
        </section>
        <section class="card privacy-card">
          <h2>{t('privacy.clipboardTitle', 'Clipboard')}</h2>
          <p class="muted">{t('privacy.clipboardBody', 'Clear the system clipboard (general pasteboard).')}</p>
          <button type="button" class="btn danger" disabled={running !== null} onClick={onClearClipboard}>
            {running === 'pb' ? t('privacy.clearing', 'Clearing…') : t('privacy.clearClipboard', 'Clear Clipboard')}
          </button>
        </section>
      </div>
      <section class="privacy-sites">
        <h2>{t('privacy.perSiteTitle', 'Per-site Data')}</h2>
        <p class="muted">
          {t(
            'privacy.perSiteBody',
            "IndexedDB and Service Worker storage per site, for Chromium-family browsers. Clearing moves the site's data folders to the Trash (recoverable). Cookies are left intact. Quit the browser first.",
          )}
        </p>
        {sites === null ? (
          <EmptyState variant="pick-target" title={t('privacy.perSiteTitle', 'Per-site Data')} body={t('privacy.perSitePressRefresh', 'Press Refresh to list per-site data.')} />
        ) : (
          <SiteTable sites={sites} filter={filter} running={running} onClearSite={onClearSite} />
        )}
      </section>
    </>
  );
}
