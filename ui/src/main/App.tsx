// The main window: sidebar, toolbar and one pane per visited view. Panes stay mounted while
// hidden, so a view keeps its results and inputs while the user is elsewhere; each sits in its
// own error boundary so one broken view cannot take the window down. The shell also owns what
// outlives a view: the first-run wizard, Full Disk Access, developer mode and the cleanup queue.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { AppearanceMenu, InterfaceSizeMenu, LanguageMenu } from '../shared/appearance/menus';
import { checkFullDiskAccess, quicklookPreview, setMonitorSettings, setNativeLanguage } from '../shared/commands/wrappers';
import { onMenubarNavigate, onMenubarRunSmartCare } from '../shared/commands/invoke';
import { failureText } from '../shared/commands/failureText';
import { currentLanguage, t } from '../shared/i18n/i18n';
import { inDesktopShell, startDragging } from '../shared/shell/bridge';
import { PageDialogs } from '../shared/shell/PageDialogs';
import { useTheme } from '../shared/theme/themes';
import { ConfirmHost } from '../shared/dialogs/ConfirmDialog';
import { ScanRunner } from '../shared/scan/scanRunner';
import { safeLocalStorage } from '../shared/storage';
import { useDeveloperMode } from '../shared/developer/developerMode';
import { DeveloperModeIntro } from '../shared/developer/DeveloperModeIntro';
import { createCleanupQueue } from '../shared/queue/cleanupQueue';
import { createDragToQueue } from '../shared/queue/dragToQueue';
import { CleanupQueuePanel } from '../shared/queue/CleanupQueuePanel';
import { ItemContextMenu, type ContextMenuState } from '../shared/queue/ItemContextMenu';
import { revealItem } from '../shared/queue/revealItem';
import { JunkView, type GuidedCleanup } from '../junk/JunkView';
import type { JunkCategory } from '../junk/junkModel';
import { TrashView } from '../trash/TrashView';
import { HistoryView } from '../history/HistoryView';
import { PrivacyAuditView } from '../privacy/PrivacyAuditView';
import { SmartCareView } from '../smartcare/SmartCareView';
import { SettingsView } from '../settings/SettingsView';
import { BrowserView } from '../browser/BrowserView';
import type { BrowserPrivacyReport } from '../browser/browserModel';
import { UninstallerView } from '../uninstaller/UninstallerView';
import type { InstalledApp } from '../uninstaller/uninstallerModel';
import { StartupView } from '../startup/StartupView';
import { ExtensionsView } from '../extensions/ExtensionsView';
import { DuplicatesView } from '../duplicates/DuplicatesView';
import { DuplicatesScan } from '../duplicates/duplicatesScan';
import { UpdaterView } from '../updater/UpdaterView';
import { DevJunkView } from '../devjunk/DevJunkView';
import { AppleJunkView, type AppleJunkResult } from '../applejunk/AppleJunkView';
import { ChatAttachmentsView } from '../chatattach/ChatAttachmentsView';
import type { ChatAttachmentItem } from '../chatattach/chatModel';
import { AiModelsView } from '../aimodels/AiModelsView';
import { IcloudView } from '../cloud/IcloudView';
import { OtherCloudsView } from '../cloud/OtherCloudsView';
import type { CloudProvider, EvictableFile } from '../cloud/cloudModel';
import { CrashReportDialog } from '../crash/CrashReportDialog';
import { FirstCleanupWizard } from '../onboarding/FirstCleanupWizard';
import { ErrorBoundary } from './ErrorBoundary';
import { createAccessChecker, watchAccessTriggers } from './fullDiskAccess';
import { navEntry, panesToRender, visit } from './navigation';
import { forgetFdaSkipped, markFdaSkipped, markOnboarded, opensFirstRunWizard } from './onboarding';
import { Sidebar } from './Sidebar';
import { useLowDiskThreshold } from './lowDiskThreshold';
import { AlertsControl } from './LowDiskAlertPopover';
import { monitorSettingsStore } from '../shared/monitor/monitorSettings';
import { SystemMonitorView } from '../monitor/SystemMonitorView';
import { startMonitorHistorySync } from '../monitor/historySync';
import { DiskMapWorkspace } from '../diskmap/DiskMapWorkspace';
import { MAP_VIEW, TREE_VIEW } from '../diskmap/diskMapController';
import { isDiskMapView, MapToolbar } from '../diskmap/MapToolbar';
import { diskMapActions } from '../diskmap/paletteActions';
import { useDiskMapSession } from '../diskmap/useDiskMapSession';
import { CommandPalette, PaletteTrigger, usePaletteShortcut } from '../palette/CommandPalette';
import { SimilarMediaView } from '../similar/SimilarMediaView';
import type { SimilarGroup } from '../similar/similarModel';
import { CompressView } from '../compress/CompressView';
import { PhotosDuplicatesView } from '../photosdupes/PhotosDuplicatesView';
import { LargeFilesView } from '../large/LargeFilesView';
import type { LargeFile } from '../large/largeFilesModel';
import { LargestItemsView } from '../largest/LargestItemsView';
import type { FileItem } from '../largest/largestModel';
import { BadgesView } from '../badges/BadgesView';
import { BadgeToast } from '../badges/BadgeToast';
import { HistorySetAsideNotice } from '../monitor/HistorySetAsideNotice';
import { useBadgeTriggers } from '../badges/badgeTriggers';
import { ReviewPrompt } from '../shared/review/ReviewPrompt';
import { ShareResultPrompt } from '../shared/review/ShareResultPrompt';
import { SnapshotsView } from '../snapshots/SnapshotsView';
import type { LocalSnapshot } from '../snapshots/snapshotsModel';
import { SystemDataView } from '../systemdata/SystemDataView';
import { InsightsView } from '../insights/InsightsView';
import { InsightsScan } from '../insights/insightsScan';
import { SellPrepView } from '../sellprep/SellPrepView';
import { useAppUpdater } from '../selfupdate/useAppUpdater';
import { UpdateDialog } from '../selfupdate/UpdateDialog';
import { UpdateButton } from '../selfupdate/UpdateButton';

// The window opens on Storage Insights.
const START_VIEW = 'insights';

function NotBuiltView({ id }: { id: string }) {
  const entry = navEntry(id);
  return (
    <div class="view placeholder-view">
      <h1>{entry ? t(`nav.${id}.label`, entry.label) : id}</h1>
      <p class="muted">{t('shell.viewUnavailable', 'This view is not available in this version yet.')}</p>
    </div>
  );
}

type Onboarding = 'cleanup' | 'access' | null;

export interface AppProps {
  // Whether the developer-mode key existed when the page loaded, read before the shell wrote it.
  developerModeStoredAtLoad: boolean;
}

export function App({ developerModeStoredAtLoad }: AppProps) {
  const [theme, setTheme] = useTheme();
  const [current, setCurrent] = useState(START_VIEW);
  const [visited, setVisited] = useState<string[]>([START_VIEW]);
  const [sidebarRefreshKey, setSidebarRefreshKey] = useState(0);
  const [guidedCleanup, setGuidedCleanup] = useState<GuidedCleanup | null>(null);
  const [fullDiskAccess, setFullDiskAccess] = useState<boolean | null>(null);
  const [onboarding, setOnboarding] = useState<Onboarding>(() =>
    opensFirstRunWizard(safeLocalStorage(), developerModeStoredAtLoad) ? 'cleanup' : null,
  );
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [itemMenu, setItemMenu] = useState<ContextMenuState | null>(null);
  const [smartCareAutoRun, setSmartCareAutoRun] = useState(false);
  const developer = useDeveloperMode();
  const updater = useAppUpdater();
  const [lowDiskThreshold, changeLowDiskThreshold] = useLowDiskThreshold();
  const junkRunner = useMemo(() => new ScanRunner<JunkCategory[]>('junk'), []);
  const browserRunner = useMemo(() => new ScanRunner<BrowserPrivacyReport[]>('browser'), []);
  const uninstallerRunner = useMemo(() => new ScanRunner<InstalledApp[]>('uninstaller'), []);
  const duplicatesScan = useMemo(() => new DuplicatesScan(), []);
  const devJunkRunner = useMemo(() => new ScanRunner<JunkCategory[]>('dev_junk'), []);
  const appleJunkRunner = useMemo(() => new ScanRunner<AppleJunkResult>('apple_junk'), []);
  const chatRunner = useMemo(() => new ScanRunner<ChatAttachmentItem[]>('chat_attachments'), []);
  const icloudRunner = useMemo(() => new ScanRunner<EvictableFile[]>('icloud'), []);
  const otherCloudsRunner = useMemo(() => new ScanRunner<CloudProvider[]>('other_clouds'), []);
  const similarRunner = useMemo(() => new ScanRunner<SimilarGroup[]>('similar_images'), []);
  const largeFilesRunner = useMemo(() => new ScanRunner<LargeFile[]>('large_files'), []);
  const largestRunner = useMemo(() => new ScanRunner<FileItem[]>('largest_items'), []);
  const snapshotsRunner = useMemo(() => new ScanRunner<LocalSnapshot[]>('snapshots'), []);
  const insightsScan = useMemo(() => new InsightsScan(), []);
  const checkAccess = useMemo(() => createAccessChecker({ check: checkFullDiskAccess, onAnswer: setFullDiskAccess }), []);
  const queue = useMemo(() => createCleanupQueue(), []);
  const drag = useMemo(() => createDragToQueue(queue), [queue]);
  const language = currentLanguage.value;
  const [paletteOpen, setPaletteOpen] = useState(false);
  // What the Full Disk Access step runs once it is granted or skipped: a scan it held back.
  const afterAccess = useRef<(() => void) | null>(null);
  const runAfterAccess = () => {
    const then = afterAccess.current;
    afterAccess.current = null;
    then?.();
  };

  const navigate = (id: string) => {
    setCurrent(id);
    setVisited((list) => visit(list, id));
  };
  const raiseSidebarRefresh = () => setSidebarRefreshKey((k) => k + 1);
  const diskMap = useDiskMapSession({
    navigate,
    currentView: current,
    fullDiskAccess,
    requestAccess: (then) => {
      afterAccess.current = then;
      setOnboarding('access');
    },
    setError: setErrorMessage,
    refreshSidebar: raiseSidebarRefresh,
    unqueue: (path) => queue.remove(path),
  });
  const paletteActions = useMemo(() => diskMapActions(diskMap, navigate), [diskMap]);
  usePaletteShortcut(() => setPaletteOpen((open) => !open));
  useBadgeTriggers({
    view: current,
    language,
    mapStyle: diskMap.mapStyle.value,
    stackLength: diskMap.stack.value.length,
    hasMapResult: diskMap.tree.value !== null,
  });

  // The back end's own texts (menu-bar menu, notifications) follow the page's language.
  useEffect(() => {
    setNativeLanguage(language).catch(() => {});
  }, [language]);
  useEffect(() => {
    // Only the page keeps these settings; the back end starts without them.
    setMonitorSettings(monitorSettingsStore.read()).catch(() => {});
    const stopHistorySync = startMonitorHistorySync();
    void checkAccess();
    const stopWatching = watchAccessTriggers(window, () => void checkAccess());
    const stopNavigate = onMenubarNavigate((view) => typeof view === 'string' && navigate(view));
    const stopSmartCare = onMenubarRunSmartCare(() => {
      navigate('smartcare');
      setSmartCareAutoRun(true);
    });
    return () => {
      stopHistorySync();
      stopWatching();
      stopNavigate();
      stopSmartCare();
    };
  }, []);

  const wizard = {
    onGranted: () => {
      forgetFdaSkipped(safeLocalStorage());
      setFullDiskAccess(true);
      runAfterAccess();
    },
    onSkip: () => {
      markFdaSkipped(safeLocalStorage());
      runAfterAccess();
    },
    onFinish: () => {
      markOnboarded(safeLocalStorage());
      afterAccess.current = null;
      setOnboarding(null);
    },
    onReview: (categories: JunkCategory[], limited: boolean) => {
      junkRunner.cancel();
      junkRunner.error.value = null;
      junkRunner.setResult(categories);
      setGuidedCleanup({ limited });
      navigate('junk');
      wizard.onFinish();
    },
    onExplore: () => {
      navigate('large');
      wizard.onFinish();
    },
  };

  const renderView = (id: string) => {
    const active = id === current;
    switch (id) {
      case 'insights':
        return <InsightsView scan={insightsScan} onNavigate={navigate} onQuickCleanup={() => setOnboarding('cleanup')} />;
      case 'junk':
        return <JunkView runner={junkRunner} guidedCleanup={guidedCleanup} onGuideEnd={() => setGuidedCleanup(null)} onOpenHistory={() => navigate('history')} />;
      case 'similar':
        return <SimilarMediaView scan={similarRunner} />;
      case 'compress':
        return <CompressView />;
      case 'photosdupes':
        return <PhotosDuplicatesView />;
      case 'trash':
        return (
          <TrashView
            active={active}
            onOpenHistory={() => navigate('history')}
            onReclaimed={raiseSidebarRefresh}
            developerMode={developer.enabled}
            hasFullDiskAccess={fullDiskAccess}
            onRecheckFullDiskAccess={() => checkAccess().then((granted) => granted === true)}
          />
        );
      case 'history':
        return <HistoryView active={active} />;
      case 'privacy':
        return <PrivacyAuditView />;
      case 'browser':
        return <BrowserView runner={browserRunner} />;
      case 'monitor':
        return <SystemMonitorView onNavigate={navigate} onScanMac={() => diskMap.openPath('/')} onOpenInDiskMap={(path) => diskMap.openPath(path)} />;
      case 'uninstaller':
        return <UninstallerView runner={uninstallerRunner} hasFullDiskAccess={fullDiskAccess} />;
      case 'startup':
        return <StartupView />;
      case 'extensions':
        return <ExtensionsView />;
      case 'smartcare':
        return <SmartCareView autoRun={smartCareAutoRun} onAutoRunHandled={() => setSmartCareAutoRun(false)} />;
      case 'settings':
        return (
          <SettingsView
            theme={theme}
            onThemeChange={setTheme}
            developer={developer}
            updateError={updater.phase === 'available' ? null : updater.error}
            updateButton={<UpdateButton updater={updater} />}
          />
        );
      case 'duplicates':
        return <DuplicatesView scan={duplicatesScan} />;
      case 'updater':
        return <UpdaterView developerMode={developer.enabled} onNavigate={navigate} />;
      case 'devjunk':
        return <DevJunkView runner={devJunkRunner} developerMode={developer.enabled} />;
      case 'applejunk':
        return <AppleJunkView runner={appleJunkRunner} hasFullDiskAccess={fullDiskAccess} />;
      case 'chatattach':
        return <ChatAttachmentsView runner={chatRunner} hasFullDiskAccess={fullDiskAccess} />;
      case 'aimodels':
        return <AiModelsView active={active} />;
      case 'cloud':
        return <IcloudView runner={icloudRunner} />;
      case 'clouds':
        return <OtherCloudsView runner={otherCloudsRunner} />;
      case 'large':
        return <LargeFilesView runner={largeFilesRunner} />;
      case 'largest':
        return <LargestItemsView runner={largestRunner} />;
      case 'badges':
        return <BadgesView />;
      case 'snapshots':
        return <SnapshotsView runner={snapshotsRunner} />;
      case 'systemdata':
        return <SystemDataView onNavigate={navigate} />;
      case 'sellprep':
        return <SellPrepView />;
      default:
        // The disk map answers every id outside the registry, as the menu bar may send any.
        if (navEntry(id)) return <NotBuiltView id={id} />;
        return (
          <DiskMapWorkspace
            map={diskMap}
            view={id === TREE_VIEW ? TREE_VIEW : MAP_VIEW}
            fullDiskAccess={fullDiskAccess}
            lightAppearance={theme === 'white'}
            basket={drag}
            onItemMenu={setItemMenu}
            onQuickLook={(node) => quicklookPreview(node.path).catch((failure) => setErrorMessage(failureText(failure)))}
          />
        );
    }
  };

  return (
    <div class="app">
      <Sidebar
        view={current}
        onSelectView={navigate}
        activePath={diskMap.scanPath.value ?? undefined}
        onSelect={(preset) => diskMap.openLocation(preset.path)}
        onScanFullMac={() => diskMap.openPath('/')}
        onScanHome={() => diskMap.openPath('~')}
        onChooseFolder={() => void diskMap.chooseFolder()}
        onScanPath={(path) => diskMap.openLocation(path)}
        refreshKey={sidebarRefreshKey}
        insightsLoading={insightsScan.loading.value}
      />
      <main class="workspace">
        <div
          class="drag-region"
          onMouseDown={(event) => {
            if (event.button === 0 && inDesktopShell()) startDragging().catch(() => {});
          }}
        >
          <span>Brisklane</span>
        </div>
        <div class="toolbar">
          <PaletteTrigger onOpen={() => setPaletteOpen(true)} />
          {isDiskMapView(current) && <MapToolbar map={diskMap} view={current} navigate={navigate} />}
          <AlertsControl threshold={lowDiskThreshold} onThreshold={changeLowDiskThreshold} />
          <InterfaceSizeMenu />
          <LanguageMenu />
          <AppearanceMenu theme={theme} setTheme={setTheme} />
        </div>
        {errorMessage && (
          <div class="banner banner-error shell-banner" role="alert" data-testid="shell-error">
            <span>{errorMessage}</span>
            <button type="button" class="icon-button" aria-label={t('common.close', 'Close')} onClick={() => setErrorMessage(null)}>
              ×
            </button>
          </div>
        )}
        <div class="content">
          {panesToRender(visited, current).map((id) => (
            <section key={id} class="view-pane" data-pane={id} hidden={id !== current} aria-hidden={id !== current}>
              <ErrorBoundary>{renderView(id)}</ErrorBoundary>
            </section>
          ))}
        </div>
      </main>
      {onboarding && (
        <FirstCleanupWizard accessOnly={onboarding === 'access'} hasFullDiskAccess={fullDiskAccess} {...wizard} />
      )}
      <ReviewPrompt />
      <ShareResultPrompt />
      <BadgeToast />
      <HistorySetAsideNotice />
      <ConfirmHost />
      <CrashReportDialog />
      <UpdateDialog updater={updater} />
      {developer.showIntro && <DeveloperModeIntro onDismiss={developer.dismissIntro} />}
      <ItemContextMenu
        state={itemMenu}
        queued={itemMenu !== null && queue.has(itemMenu.node.path)}
        onClose={() => setItemMenu(null)}
        onReveal={(path) => void revealItem(path, setErrorMessage)}
        onTrash={(path) => void diskMap.trashPath(path)}
        onAddToQueue={(item) => queue.add(item)}
        onError={setErrorMessage}
      />
      <CleanupQueuePanel
        queue={queue}
        drag={drag}
        onDeleted={() => {
          raiseSidebarRefresh();
          diskMap.rescan();
        }}
        onError={setErrorMessage}
      />
      <CommandPalette open={paletteOpen} onClose={() => setPaletteOpen(false)} onNavigate={navigate} actions={paletteActions} />
      <PageDialogs />
    </div>
  );
}
