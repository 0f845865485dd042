// The main window: sidebar, toolbar and one pane per visited view. Panes stay mounted while
// hidden, so a view keeps its results and inputs while the user is elsewhere; each sits in its
// own error boundary so one broken view cannot take the window down.

import { useEffect, useMemo, useState } from 'preact/hooks';
import { AppearanceMenu, InterfaceSizeMenu, LanguageMenu } from '../shared/appearance/menus';
import { setNativeLanguage } from '../shared/commands/wrappers';
import { onMenubarNavigate } from '../shared/commands/invoke';
import { currentLanguage, t } from '../shared/i18n/i18n';
import { inDesktopShell, startDragging } from '../shared/shell/bridge';
import { PageDialogs } from '../shared/shell/PageDialogs';
import { useTheme } from '../shared/theme/themes';
import { ConfirmHost } from '../shared/dialogs/ConfirmDialog';
import { ScanRunner } from '../shared/scan/scanRunner';
import { JunkView, type GuidedCleanup } from '../junk/JunkView';
import type { JunkCategory } from '../junk/junkModel';
import { TrashView } from '../trash/TrashView';
import { HistoryView } from '../history/HistoryView';
import { CrashReportDialog } from '../crash/CrashReportDialog';
import { ErrorBoundary } from './ErrorBoundary';
import { navEntry, panesToRender, visit } from './navigation';
import { Sidebar } from './Sidebar';
import { pushLowDiskThreshold } from './lowDiskThreshold';

// Insights is the intended first view; until it exists the window opens on the Junk view.
const START_VIEW = 'junk';
function NotBuiltView({ id }: { id: string }) {
  const entry = navEntry(id);
  return (
    <div class="view placeholder-view">
      <h1>{entry ? t(`nav.${id}.label`, entry.label) : id}</h1>
      <p class="muted">{t('shell.viewUnavailable', 'This view is not available in this version yet.')}</p>
    </div>
  );
}

export function App() {
  const [theme, setTheme] = useTheme();
  const [current, setCurrent] = useState(START_VIEW);
  const [visited, setVisited] = useState<string[]>([START_VIEW]);
  const [sidebarRefreshKey, setSidebarRefreshKey] = useState(0);
  const [guidedCleanup, setGuidedCleanup] = useState<GuidedCleanup | null>(null);
  const junkRunner = useMemo(() => new ScanRunner<JunkCategory[]>('junk'), []);
  const language = currentLanguage.value;

  const navigate = (id: string) => {
    setCurrent(id);
    setVisited((list) => visit(list, id));
  };

  // The back end's own texts (menu-bar menu, notifications) follow the page's language.
  useEffect(() => {
    setNativeLanguage(language).catch(() => {});
  }, [language]);
  useEffect(() => {
    pushLowDiskThreshold();
    return onMenubarNavigate((view) => typeof view === 'string' && navigate(view));
  }, []);

  const renderView = (id: string) => {
    const active = id === current;
    switch (id) {
      case 'junk':
        return <JunkView runner={junkRunner} guidedCleanup={guidedCleanup} onGuideEnd={() => setGuidedCleanup(null)} onOpenHistory={() => navigate('history')} />;
      case 'trash':
        return <TrashView active={active} onOpenHistory={() => navigate('history')} onReclaimed={() => setSidebarRefreshKey((k) => k + 1)} />;
      case 'history':
        return <HistoryView active={active} />;
      default:
        return <NotBuiltView id={id} />;
    }
  };

  return (
    <div class="app">
      <Sidebar view={current} onSelectView={navigate} refreshKey={sidebarRefreshKey} />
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
          <InterfaceSizeMenu />
          <LanguageMenu />
          <AppearanceMenu theme={theme} setTheme={setTheme} />
        </div>
        <div class="content">
          {panesToRender(visited, current).map((id) => (
            <section key={id} class="view-pane" data-pane={id} hidden={id !== current} aria-hidden={id !== current}>
              <ErrorBoundary>{renderView(id)}</ErrorBoundary>
            </section>
          ))}
        </div>
      </main>
      <ConfirmHost />
      <CrashReportDialog />
      <PageDialogs />
    </div>
  );
}
