import '../shared/start';
import './health.css';
import { render } from 'preact';
import { followStoredTheme } from '../shared/theme/themes';
import { HealthPopover } from './HealthPopover';

// A popover has no page menu of its own.
document.addEventListener('contextmenu', (event) => event.preventDefault(), true);
followStoredTheme();

render(<HealthPopover />, document.getElementById('root')!);
