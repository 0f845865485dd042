// A note in the window once the back end found its recorded monitor history unreadable, set the
// file aside and started a new one. The back end tells of each such file once, at the next pull
// of the history; the note stays until the user closes it.

import { useEffect, useState } from 'preact/hooks';
import { listen } from '../shared/shell/bridge';
import { t } from '../shared/i18n/i18n';
import './historySetAside.css';

export const SET_ASIDE_EVENT = 'monitor://history-set-aside';

export function HistorySetAsideNotice() {
  const [name, setName] = useState<string | null>(null);
  useEffect(
    () =>
      listen(SET_ASIDE_EVENT, (payload) => {
        const told = typeof payload === 'object' && payload !== null ? (payload as { name?: unknown }).name : undefined;
        if (typeof told === 'string' && told !== '') setName(told);
      }),
    [],
  );
  if (name === null) return null;
  return (
    <div class="history-set-aside" role="alert" data-testid="history-set-aside">
      <p>
        {t(
          'monitor.historySetAside',
          'The recorded monitor history couldn’t be read. Brisklane kept the file as “{{name}}” in its data folder and started a new history.',
          { name },
        )}
      </p>
      <button type="button" class="button" onClick={() => setName(null)}>
        {t('common.close', 'Close')}
      </button>
    </div>
  );
}
