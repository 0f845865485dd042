import '../shared/start';
import './main.css';
import { render } from 'preact';
import { App } from './App';
import { ErrorBoundary, installCrashHandlers } from './ErrorBoundary';
import { applyTheme, storedTheme } from '../shared/theme/themes';
import { safeLocalStorage } from '../shared/storage';
import { interfaceZoom } from '../shared/appearance/zoom';
import { installFastTooltip } from '../shared/appearance/fastTooltip';

// The theme goes on before the first paint, so the window never flashes the wrong colours.
applyTheme(storedTheme(safeLocalStorage()));
installCrashHandlers(window);
interfaceZoom.installZoomKeys();
installFastTooltip();
render(
  <ErrorBoundary whole>
    <App />
  </ErrorBoundary>,
  document.getElementById('root')!,
);
