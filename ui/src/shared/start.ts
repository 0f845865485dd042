// What either page does first: the shared look and the page's language.
import './styles/tokens.css';
import './styles/components.css';
import { startLanguage } from './i18n/i18n';
import { setPreviewHook } from './commands/previewHook';
import { badgeTracker } from '../badges/badgeTracker';

// Either page renders once the chosen language's table is in.
export const languageReady = startLanguage();
// Every Quick Look preview, from whichever view, counts towards the preview badges.
setPreviewHook((path) => void badgeTracker.onPreview(path));
