import { languageReady } from '../shared/start';
import './main.css';
import { render } from 'preact';
import { App } from './App';
import { decideLaunchSplash, LaunchSplash } from './LaunchSplash';
import { ErrorBoundary, installCrashHandlers } from './ErrorBoundary';
import { applyTheme, storedTheme } from '../shared/theme/themes';
import { readStored, safeLocalStorage } from '../shared/storage';
import { DEVELOPER_MODE_KEY } from '../shared/developer/developerMode';
import { interfaceZoom } from '../shared/appearance/zoom';
import { installFastTooltip } from '../shared/appearance/fastTooltip';

// The theme goes on before the first paint, so the window never flashes the wrong colours.
applyTheme(storedTheme(safeLocalStorage()));
installCrashHandlers(window);
interfaceZoom.installZoomKeys();
installFastTooltip();
// Read before the shell mounts: it writes this key at every start, and only a missing key
// tells that the page runs here for the first time.
const developerModeStoredAtLoad = readStored(safeLocalStorage(), DEVELOPER_MODE_KEY) !== null;
const showSplash = decideLaunchSplash(window);
void languageReady.then(() =>
  render(
    <>
      <ErrorBoundary whole>
        <App developerModeStoredAtLoad={developerModeStoredAtLoad} />
      </ErrorBoundary>
      {showSplash && <LaunchSplash />}
    </>,
    document.getElementById('root')!,
  ),
);
