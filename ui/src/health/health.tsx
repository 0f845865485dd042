import { languageReady } from '../shared/start';
import './health.css';
import { render } from 'preact';
import { followStoredTheme } from '../shared/theme/themes';
import { HealthPopover } from './HealthPopover';
import { badgeTracker } from '../badges/badgeTracker';

// A popover has no page menu of its own.
document.addEventListener('contextmenu', (event) => event.preventDefault(), true);
followStoredTheme();

// Each time the panel comes up counts towards the menu-bar badge: the page loads with the
// first opening and is shown again, not reloaded, for the later ones.
void badgeTracker.onPanelOpened();
document.addEventListener('visibilitychange', () => document.visibilityState === 'visible' && void badgeTracker.onPanelOpened());

void languageReady.then(() => render(<HealthPopover />, document.getElementById('root')!));
