// App Updater: checks the installed apps (and macOS) for newer versions through the sources the
// user switched on, lists what is outdated and updates one app on request; a second tab shows
// what Homebrew installed and its services. Nothing is contacted before the user asks.

import './updater.css';
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import { checkAppUpdates, checkMacosUpdates, openSettingsPane, updateApp } from '../shared/commands/wrappers';
import { failureText } from '../shared/commands/failureText';
import { t } from '../shared/i18n/i18n';
import { safeLocalStorage } from '../shared/storage';
import { PageHeader } from '../shared/blocks/PageHeader';
import { ScanIntro } from '../shared/blocks/ScanIntro';
import { ScanProgress, ScanProgressBlock } from '../shared/blocks/ScanProgress';
import { EmptyState } from '../shared/blocks/EmptyState';
import { AppAvatar } from '../shared/blocks/AppAvatar';
import { SegmentedControl } from '../shared/blocks/SegmentedControl';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { elapsedTimer } from '../shared/scan/elapsedTimer';
import { Icon } from '../shared/theme/icons';
import { HomebrewPanel } from './HomebrewPanel';
import {
  actionLabel, appCheckSources, canCheck, derive, effectiveSources, MACOS_NOT_CHECKED, readSources, sourceLabel, writeSources,
  type AppUpdate, type MacosUpdate, type MacosUpdates, type Sources,
} from './updaterModel';
import { DiskName } from '../shared/names/diskNames';

type Tab = 'updates' | 'homebrew';

export interface UpdaterViewProps {
  developerMode: boolean;
  onNavigate: (view: string) => void;
}

export function UpdaterView({ developerMode, onNavigate }: UpdaterViewProps) {
  const [tab, setTab] = useState<Tab>('updates');
  const tabs = (
    <SegmentedControl role="tablist" aria-label={t('updater.tabsAria', 'App Updater section')} class="updater-tabs">
      {(['updates', 'homebrew'] as const).map((id) => (
        <button type="button" role="tab" aria-selected={id === tab} class={id === tab ? 'active' : undefined} onClick={() => setTab(id)}>
          {id === 'updates' ? t('updater.tabUpdates', 'App Updates') : t('updater.tabHomebrew', 'Homebrew')}
        </button>
      ))}
    </SegmentedControl>
  );
  return (
    <div class="view updater-view">
      {/* The updates tab stays mounted, so a check's results survive a look at Homebrew. */}
      <div hidden={tab !== 'updates'}>
        <UpdatesTab developerMode={developerMode} tabs={tabs} />
      </div>
      {tab === 'homebrew' && <HomebrewPanel tabs={tabs} onNavigate={onNavigate} />}
    </div>
  );
}

function UpdatesTab({ developerMode, tabs }: { developerMode: boolean; tabs: ComponentChildren }) {
  const [sources, setSources] = useState<Sources>(() => readSources(safeLocalStorage()));
  const [apps, setApps] = useState<AppUpdate[] | null>(null);
  const [macos, setMacos] = useState<MacosUpdates | null>(null);
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [outcomes, setOutcomes] = useState<ReadonlyMap<string, string>>(new Map());
  const [updating, setUpdating] = useState<ReadonlySet<string>>(new Set());
  const elapsedMs = elapsedTimer(checking);
  const effective = effectiveSources(sources, developerMode);
  const possible = canCheck(effective);

  const switchSource = (key: keyof Sources, on: boolean) => {
    const next = { ...sources, [key]: on };
    setSources(next);
    writeSources(safeLocalStorage(), next);
  };

  const check = async () => {
    setChecking(true);
    setError(null);
    setOutcomes(new Map());
    // Both checks run at once; the macOS one can take a minute and never fails the whole check.
    const macosCheck = effective.macos
      ? checkMacosUpdates().then((reply) => reply as MacosUpdates, () => MACOS_NOT_CHECKED)
      : Promise.resolve(null);
    try {
      const [appsReply, macosReply] = await Promise.all([checkAppUpdates(appCheckSources(effective)), macosCheck]);
      setApps(appsReply as AppUpdate[]);
      setMacos(macosReply);
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setChecking(false);
    }
  };

  const update = async (app: AppUpdate) => {
    setUpdating((busy) => new Set(busy).add(app.path));
    let outcome: string;
    try {
      outcome = String(await updateApp(app.source, app.target, app.name, app.path));
    } catch (failure) {
      outcome = failureText(failure);
    }
    setOutcomes((shown) => new Map(shown).set(app.path, outcome));
    setUpdating((busy) => {
      const next = new Set(busy);
      next.delete(app.path);
      return next;
    });
  };

  const openSoftwareUpdate = () => openSettingsPane('software-update').catch((failure) => setError(failureText(failure)));

  const derived = apps ? derive(apps, macos) : null;
  const checkLabel = checking ? t('updater.checking', 'Checking…') : apps ? t('common.refresh', 'Refresh') : t('updater.checkForUpdates', 'Check for Updates');
  const subtitle = derived
    ? t('updater.subtitle', derived.count === 1 ? '{{count}} update available across {{total}} apps' : '{{count}} updates available across {{total}} apps', {
        count: derived.count,
        total: derived.total,
      })
    : t('updater.subtitleEmpty', 'Find out which of your apps have newer versions');
  const progress = <ScanProgress label={t('updater.checkingLabel', 'Checking your apps for updates…')} elapsedMs={elapsedMs} showEta={false} />;

  return (
    <>
      <PageHeader
        title={t('updater.title', 'App Updater')}
        subtitle={subtitle}
        actions={
          <button type="button" class={apps ? 'btn primary' : 'btn'} data-scan-action disabled={checking || !possible} onClick={() => void check()}>
            {checkLabel}
          </button>
        }
      />
      {tabs}
      <ErrorBanner>{error}</ErrorBanner>
      {checking && apps && <ScanProgressBlock label={t('updater.checkingLabel', 'Checking your apps for updates…')} elapsedMs={elapsedMs} showEta={false} />}
      {!apps && (
        <ScanIntro
          icon="refresh"
          title={t('updater.heroTitle', 'Check Your Apps for Updates')}
          body={t(
            'updater.introBodySources',
            'Checking contacts only the sources switched on below. Nothing is sent until you click Check for Updates, and nothing is installed until you click Update.',
          )}
          cta={
            <button type="button" class="btn large primary" data-scan-action disabled={!possible} onClick={() => void check()}>
              {t('updater.checkForUpdates', 'Check for Updates')}
            </button>
          }
          scanning={checking}
          progress={progress}
          previewLabel={t('updater.previewLabel', "Where we'll look")}
          previews={[
            { icon: 'globe', name: t('updater.srcFeeds', 'Developer Feeds'), desc: t('updater.srcFeedsDesc', 'Sparkle update feeds published by each app') },
            { icon: 'package', name: t('updater.srcBrew', 'Homebrew'), desc: t('updater.srcBrewDesc', 'Casks installed through Homebrew') },
            { icon: 'download', name: t('updater.srcAppStore', 'App Store'), desc: t('updater.srcAppStoreDesc', "Apple's public App Store listing") },
          ]}
          footer={t('updater.previewFoot', 'Checking is read-only — nothing is installed until you choose.')}
        />
      )}
      {derived && !checking && (
        <Results derived={derived} macos={macos} outcomes={outcomes} updating={updating} onUpdate={(app) => void update(app)} onOpenSoftwareUpdate={openSoftwareUpdate} />
      )}
      <SourcesSection sources={sources} developerMode={developerMode} possible={possible} onSwitch={switchSource} />
    </>
  );
}

interface ResultsProps {
  derived: ReturnType<typeof derive>;
  macos: MacosUpdates | null;
  outcomes: ReadonlyMap<string, string>;
  updating: ReadonlySet<string>;
  onUpdate: (app: AppUpdate) => void;
  onOpenSoftwareUpdate: () => void;
}

function Results({ derived, macos, outcomes, updating, onUpdate, onOpenSoftwareUpdate }: ResultsProps) {
  const { outdated, others, macosUpdates } = derived;
  const showElse = others.length > 0 || (macos !== null && macosUpdates.length === 0);
  return (
    <>
      {outdated.length + macosUpdates.length > 0 ? (
        <ul class="update-list" data-testid="updates-available">
          {macosUpdates.map((update) => (
            <MacosUpdateRow update={update} onOpen={onOpenSoftwareUpdate} />
          ))}
          {outdated.map((app) => (
            <AppRow app={app} outcome={outcomes.get(app.path)} working={updating.has(app.path)} onUpdate={onUpdate} />
          ))}
        </ul>
      ) : (
        <EmptyState variant="all-clear" title={t('updater.allUpToDateTitle', 'Everything is up to date')} body={t('updater.allUpToDate', 'Every app we could check is up to date.')} />
      )}
      {showElse && (
        <section class="update-else">
          <h2 class="section-title">{t('updater.everythingElse', 'Everything else')}</h2>
          <ul class="update-list" data-testid="updates-else">
            {macos !== null && macosUpdates.length === 0 && <MacosStatusRow checked={macos.checked} />}
            {others.map((app) => (
              <AppRow app={app} outcome={outcomes.get(app.path)} working={updating.has(app.path)} onUpdate={onUpdate} />
            ))}
          </ul>
          <p class="muted">{t('updater.cantCheckNote', '"Can\'t check" apps update themselves (Chrome-style updaters) or don\'t publish a feed we can read.')}</p>
        </section>
      )}
    </>
  );
}

function AppRow({ app, outcome, working, onUpdate }: { app: AppUpdate; outcome?: string; working: boolean; onUpdate: (app: AppUpdate) => void }) {
  const outdated = app.status === 'outdated';
  const installed = app.installed_version || t('updater.unknownVersion', 'Unknown version');
  const versions = outdated && app.latest_version ? `${installed} → ${app.latest_version}` : installed;
  return (
    <li class="update-row" data-testid="update-row" data-path={app.path}>
      <AppAvatar name={app.name} png={app.icon_png} />
      <div class="update-row-text">
        <div class="update-row-name"><DiskName text={app.name} /></div>
        <div class="muted update-row-detail">
          {versions} · {sourceLabel(app.source)}
        </div>
        {/* The back end's sentence, shown as text whatever it holds. */}
        {outcome && (
          <div class="update-row-outcome" data-testid="update-outcome">
            {outcome}
          </div>
        )}
        {working && (
          <div class="progress-track update-row-progress" role="progressbar" aria-label={t('updater.installing', 'Installing the update…')}>
            <div class="progress-fill indeterminate" />
          </div>
        )}
      </div>
      {outdated ? (
        <button type="button" class="btn primary" disabled={working} onClick={() => onUpdate(app)}>
          {working ? t('updater.working', 'Working…') : actionLabel(app.source)}
        </button>
      ) : (
        <span class={app.status === 'current' ? 'badge badge-safe' : 'badge'}>
          {app.status === 'current' ? t('updater.upToDate', 'Up to date') : t('updater.cantCheck', "Can't check")}
        </span>
      )}
    </li>
  );
}

function MacosUpdateRow({ update, onOpen }: { update: MacosUpdate; onOpen: () => void }) {
  const parts = [update.version, t('updater.sourceMacos', 'macOS')].filter(Boolean);
  if (update.restart) parts.push(t('updater.needsRestart', 'needs a restart'));
  return (
    <li class="update-row" data-testid="macos-update-row">
      <span class="update-row-system-icon" aria-hidden="true">
        <Icon name="download" size={20} />
      </span>
      <div class="update-row-text">
        <div class="update-row-name">{update.title}</div>
        <div class="muted update-row-detail">{parts.join(' · ')}</div>
      </div>
      <button type="button" class="btn primary" onClick={onOpen}>
        {t('updater.actionMacos', 'Open Software Update')}
      </button>
    </li>
  );
}

function MacosStatusRow({ checked }: { checked: boolean }) {
  return (
    <li class="update-row" data-testid="macos-status-row">
      <span class="update-row-system-icon" aria-hidden="true">
        <Icon name="download" size={20} />
      </span>
      <div class="update-row-text">
        <div class="update-row-name">{t('updater.sourceMacos', 'macOS')}</div>
        <div class="muted update-row-detail">{t('updater.macosSub', "Apple's software update service")}</div>
      </div>
      <span class={checked ? 'badge badge-safe' : 'badge'}>{checked ? t('updater.upToDate', 'Up to date') : t('updater.cantCheck', "Can't check")}</span>
    </li>
  );
}

const SOURCE_SWITCHES: ReadonlyArray<[keyof Sources, string, string, string, string]> = [
  ['homebrew', 'srcBrew', 'Homebrew', 'srcBrewNote', 'Apps you installed with Homebrew'],
  ['maker', 'srcMaker', "From the app's maker", 'srcMakerNote', 'Update feeds that apps publish themselves'],
  ['app_store', 'srcAppStore', 'App Store', 'srcAppStoreNote', "Apple's App Store listing for your region"],
  ['macos', 'sourceMacos', 'macOS', 'srcMacosNote', "Apple's software update service. Can take a minute."],
  ['github', 'sourceGithub', 'GitHub', 'srcGithubNote', "Release pages of open-source apps, found through Homebrew's public app list. Developer Mode."],
];

interface SourcesSectionProps {
  sources: Sources;
  developerMode: boolean;
  possible: boolean;
  onSwitch: (key: keyof Sources, on: boolean) => void;
}

function SourcesSection({ sources, developerMode, possible, onSwitch }: SourcesSectionProps) {
  return (
    <section class="update-sources" data-testid="update-sources">
      <h2 class="section-title">{t('updater.sourcesTitle', 'Where Brisklane looks')}</h2>
      {SOURCE_SWITCHES.filter(([key]) => key !== 'github' || developerMode).map(([key, titleKey, title, noteKey, note]) => (
        <label class="checkbox-label update-source">
          <input type="checkbox" checked={sources[key]} onChange={(event) => onSwitch(key, event.currentTarget.checked)} />
          <span>
            <span class="update-source-title">{t(`updater.${titleKey}`, title)}</span>
            <span class="muted update-source-note">{t(`updater.${noteKey}`, note)}</span>
          </span>
        </label>
      ))}
      <p class="muted">
        {possible
          ? t('updater.sourcesNote', 'A source that is switched off is never contacted. Nothing is sent to Brisklane.')
          : t('updater.sourcesAllOff', 'Switch on at least one source to check for updates.')}
      </p>
    </section>
  );
}
