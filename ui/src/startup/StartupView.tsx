// Background Items: the launch agents and daemons that start by themselves, the user's own agents
// switchable, a persistence hint per item, and on request the Login Items the system manages.

import '../uninstaller/apps.css';
import { useEffect, useState } from 'preact/hooks';
import { listLoginItems, listStartupItems, scanPersistence, setStartupEnabled } from '../shared/commands/wrappers';
import { failureText } from '../shared/commands/failureText';
import { t } from '../shared/i18n/i18n';
import { PageHeader } from '../shared/blocks/PageHeader';
import { AppAvatar } from '../shared/blocks/AppAvatar';
import { EmptyState } from '../shared/blocks/EmptyState';
import { LoadingState } from '../shared/blocks/ScanProgress';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import {
  counts, LOGIN_ITEMS_DECLINED, loginMemory, scopeLabel, showFindingsLater, type LoginItem, type PersistenceFinding, type StartupItem,
} from './startupModel';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';

export function StartupView() {
  const [items, setItems] = useState<StartupItem[] | null>(null);
  const [findings, setFindings] = useState<Map<string, PersistenceFinding>>(new Map());
  const [loading, setLoading] = useState(false);
  const [loginLoading, setLoginLoading] = useState(false);
  const [busyPath, setBusyPath] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const showLogins = loginMemory.shown.value;
  const logins = showLogins ? (loginMemory.items.value ?? []) : [];

  const load = async () => {
    setLoading(true);
    setError(null);
    try {
      setItems((await listStartupItems()) as StartupItem[]);
      showFindingsLater(scanPersistence(), setFindings);
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setLoading(false);
    }
  };

  const readLogins = async () => {
    setLoginLoading(true);
    setError(null);
    try {
      loginMemory.items.value = (await listLoginItems()) as LoginItem[];
    } catch (failure) {
      const message = failureText(failure);
      if (message.includes(LOGIN_ITEMS_DECLINED)) loginMemory.shown.value = false;
      else setError(message);
    } finally {
      setLoginLoading(false);
    }
  };

  useEffect(() => {
    void load();
  }, []);

  const setShowLogins = (on: boolean) => {
    loginMemory.shown.value = on;
    if (on && loginMemory.items.value === null) void readLogins();
  };

  const toggle = async (item: StartupItem) => {
    setBusyPath(item.path);
    setError(null);
    try {
      await setStartupEnabled(item.path, !item.enabled);
      await load();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusyPath(null);
    }
  };

  const all = items ?? [];
  const { total, enabled } = counts(all, logins);
  const subtitle = loading
    ? t('common.loading', 'Loading…')
    : items === null
      ? ''
      : t('startup.subtitle', total === 1 ? '{{count}} item · {{enabled}} enabled' : '{{count}} items · {{enabled}} enabled', { count: total, enabled });
  const agents = all.filter((i) => i.kind === 'agent');
  const daemons = all.filter((i) => i.kind === 'daemon');

  let body;
  if (loading) body = <LoadingState label={t('common.loading', 'Loading…')} />;
  else if (items === null || (all.length === 0 && !showLogins))
    body = <EmptyState variant="no-results" title={t('startup.emptyTitle', 'No background items found')} body={t('startup.emptyBody', 'No Launch Agents or Launch Daemons are installed.')} />;
  else
    body = (
      <>
        {showLogins && <LoginItemsSection items={logins} loading={loginLoading} />}
        {agents.length > 0 && (
          <ItemsSection
            title={t('startup.userAgentsTitle', 'User Agents')}
            hint={t('startup.userAgentsHint', 'Run in your login session. Your own agents can be turned off here.')}
            items={agents}
            findings={findings}
            busyPath={busyPath}
            onToggle={(item) => void toggle(item)}
          />
        )}
        {daemons.length > 0 && (
          <ItemsSection
            title={t('startup.systemDaemonsTitle', 'System Daemons')}
            hint={t('startup.systemDaemonsHint', 'Run as root at startup. Shown read-only — changing a daemon requires administrator (sudo) access.')}
            items={daemons}
            findings={findings}
            busyPath={busyPath}
            onToggle={(item) => void toggle(item)}
          />
        )}
      </>
    );

  return (
    <div class="view startup-view">
      <PageHeader
        title={t('startup.title', 'Background Items')}
        subtitle={subtitle}
        actions={
          <button type="button" class="btn primary" data-scan-action disabled={loading} onClick={() => void load()}>
            {t('startup.refresh', 'Refresh')}
          </button>
        }
      />
      <p class="muted">{t('startup.intro', 'Lists Login Items, background Launch Agents and Launch Daemons. Only your own Launch Agents can be turned off here.')}</p>
      <div class="startup-logins-toggle">
        <label class="checkbox-label">
          <input type="checkbox" checked={showLogins} disabled={loginLoading} onChange={() => setShowLogins(!showLogins)} />
          {t('startup.showLogins', 'Show Login Items')}
        </label>
        {showLogins && !loginLoading && (
          <button type="button" class="button" title={t('startup.reloadLoginsTip', 'Re-read Login Items (prompts for admin again)')} onClick={() => void readLogins()}>
            {t('startup.reloadLogins', 'Reload')}
          </button>
        )}
        <p class="muted">
          {t('startup.showLoginsNote', 'macOS asks for admin approval each time it reads these — Apple gives no way to make it permanent, so they load only when you ask.')}
        </p>
      </div>
      <ErrorBanner>{error}</ErrorBanner>
      {findings.size > 0 && (
        <p class="hint" data-testid="flags-notice">
          {t(
            'startup.flagsNotice',
            findings.size === 1
              ? '{{count}} item matched common adware traits. Hover a badge for the reason. This is a hint, not a verdict, and nothing is changed automatically.'
              : '{{count}} items matched common adware traits. Hover a badge for the reason. This is a hint, not a verdict, and nothing is changed automatically.',
            { count: findings.size },
          )}
        </p>
      )}
      {body}
    </div>
  );
}

function LoginItemsSection({ items, loading }: { items: LoginItem[]; loading: boolean }) {
  const heading = t('startup.loginItemsHeading', 'Login Items');
  if (loading)
    return (
      <section class="startup-section">
        <h2>{heading}</h2>
        <LoadingState label={t('startup.loginItemsLoading', 'Reading Login Items (approve the macOS prompt)…')} />
      </section>
    );
  if (items.length === 0)
    return (
      <section class="startup-section">
        <h2>{heading}</h2>
        <p class="muted">{t('startup.loginItemsEmpty', 'No Login Items were reported (or the macOS prompt was declined).')}</p>
      </section>
    );
  return (
    <section class="startup-section" data-testid="login-items">
      <h2>
        {heading} <span class="muted">{items.length}</span>
      </h2>
      <p class="muted">{t('startup.loginItemsHint', 'Apps set to open at login or run in the background. To change these, use System Settings → General → Login Items.')}</p>
      <table class="startup-table">
        <thead>
          <tr>
            <th>{t('startup.colItem', 'Item')}</th>
            <th>{t('startup.colDeveloper', 'Developer')}</th>
            <th>{t('startup.colStatus', 'Status')}</th>
            <th>{t('startup.colAction', 'Action')}</th>
          </tr>
        </thead>
        <tbody>
          {items.map((item) => (
            <tr key={`${item.name}\u0000${item.kind}`}>
              <td>
                <span class="startup-name">
                  <AppAvatar name={item.name} png={item.icon_png} compact />
                  <DiskName text={item.name} />
                </span>
              </td>
              <td>{item.developer ?? '—'}</td>
              <td>
                <Status enabled={item.enabled} />
              </td>
              <td class="muted" title={t('startup.loginManageTip', 'Manage in System Settings → General → Login Items')}>
                {t('startup.loginReadonly', '{{kind}} · Read-only', { kind: item.kind })}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

interface ItemsSectionProps {
  title: string;
  hint: string;
  items: StartupItem[];
  findings: Map<string, PersistenceFinding>;
  busyPath: string | null;
  onToggle: (item: StartupItem) => void;
}

function ItemsSection({ title, hint, items, findings, busyPath, onToggle }: ItemsSectionProps) {
  return (
    <section class="startup-section">
      <h2>
        {title} <span class="muted">{items.length}</span>
      </h2>
      <p class="muted">{hint}</p>
      <table class="startup-table">
        <thead>
          <tr>
            <th>{t('startup.colItem', 'Item')}</th>
            <th>{t('startup.colScope', 'Scope')}</th>
            <th>{t('startup.colStatus', 'Status')}</th>
            <th>{t('startup.colAction', 'Action')}</th>
          </tr>
        </thead>
        <tbody>
          {items.map((item) => {
            const finding = findings.get(item.path);
            const scope = scopeLabel(item);
            return (
              <tr key={item.path} data-testid="startup-item" data-path={item.path}>
                <td>
                  <span title={nameTip(item.path)}><DiskName text={item.label} /></span>
                  {finding && (
                    <span class={`badge ${finding.severity === 'suspicious' ? 'badge-danger' : 'badge-review'}`} title={finding.reasons.map(wireDisplayText).join('\n')}>
                      {finding.severity === 'suspicious' ? t('startup.badgeSuspicious', '⚠ Suspicious') : t('startup.badgeReview', 'Review')}
                    </span>
                  )}
                </td>
                <td>{t(scope.key, scope.def)}</td>
                <td>
                  <Status enabled={item.enabled} />
                </td>
                <td>
                  {item.toggleable ? (
                    <button
                      type="button"
                      class="button"
                      disabled={busyPath === item.path}
                      aria-label={item.enabled ? t('audit.disableNamedAgent', 'Disable {{name}}', { name: wireDisplayText(item.label) }) : t('audit.enableNamedAgent', 'Enable {{name}}', { name: wireDisplayText(item.label) })}
                      title={item.enabled ? t('startup.toggleStopTip', 'Stop this agent now and at future logins') : t('startup.toggleStartTip', 'Start this agent now and at future logins')}
                      onClick={() => onToggle(item)}
                    >
                      {busyPath === item.path ? '…' : item.enabled ? t('common.disable', 'Disable') : t('common.enable', 'Enable')}
                    </button>
                  ) : (
                    <span
                      class="muted"
                      title={item.kind === 'daemon' ? t('startup.readonlyDaemonTip', 'System daemon — runs as root; changing it requires sudo') : t('startup.readonlySystemTip', 'System item — requires admin')}
                    >
                      {t('startup.readonly', 'Read-only')}
                    </span>
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </section>
  );
}

function Status({ enabled }: { enabled: boolean }) {
  return enabled ? <span class="status-enabled">{t('startup.statusEnabled', '● Enabled')}</span> : <span class="muted">{t('startup.statusDisabled', '○ Disabled')}</span>;
}
