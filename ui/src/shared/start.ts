// What either page does first: the shared look and the page's language.
import './styles/tokens.css';
import './styles/components.css';
import { startLanguage } from './i18n/i18n';

startLanguage();
