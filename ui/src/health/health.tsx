import '../shared/start';
import './health.css';
import { render } from 'preact';
import { followStoredTheme } from '../shared/theme/themes';
import { t } from '../shared/i18n/i18n';

followStoredTheme();

function HealthPopover() {
  return <div class="health-placeholder muted">{t('common.loading', 'Loading…')}</div>;
}

render(<HealthPopover />, document.getElementById('root')!);
