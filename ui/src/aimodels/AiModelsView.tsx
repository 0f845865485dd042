// AI Models: the models local AI apps keep on this Mac, with what removing each frees; one model
// at a time goes to the Trash after a confirmation, and weights another model shares stay.

import { useEffect, useRef, useState } from 'preact/hooks';
import { revealInFinder, scanAiModels, trashAiModels } from '../shared/commands/wrappers';
import { failureText } from '../shared/commands/failureText';
import { formatBytes, formatDate } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { confirmText, DiskName, nameTip } from '../shared/names/diskNames';
import { PageHeader } from '../shared/blocks/PageHeader';
import { EmptyState } from '../shared/blocks/EmptyState';
import { LoadingState } from '../shared/blocks/ScanProgress';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { askConfirm } from '../shared/dialogs/ConfirmDialog';
import { freeableBytes, LOOKED_IN_APPS, type AiModel } from './aiModel';
import './aimodels.css';

export interface AiModelsViewProps {
  active?: boolean;
}

export function AiModelsView({ active = true }: AiModelsViewProps) {
  const [models, setModels] = useState<AiModel[] | null>(null);
  const [scanning, setScanning] = useState(false);
  const [removing, setRemoving] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const visited = useRef(false);

  const scan = async () => {
    setScanning(true);
    setError(null);
    try {
      setModels((await scanAiModels()) as AiModel[]);
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setScanning(false);
    }
  };

  useEffect(() => {
    if (!active || visited.current) return;
    visited.current = true;
    void scan();
  }, [active]);

  const remove = async (model: AiModel) => {
    const kept = model.shared_bytes > 0;
    const confirmed = await askConfirm({
      title: t('ai.confirmTitle', 'Remove {{name}}?', { name: confirmText(model.name) }),
      message: kept
        ? t('ai.confirmShared', '{{size}} moves to the Trash. {{shared}} is also used by another model, so it stays. {{app}} can download this model again, and Undo in History puts it back.', {
            size: formatBytes(freeableBytes(model)),
            shared: formatBytes(model.shared_bytes),
            app: model.app,
          })
        : t('ai.confirmBody', '{{size}} moves to the Trash. {{app}} can download this model again, and Undo in History puts it back.', { size: formatBytes(model.size), app: model.app }),
      confirmLabel: t('ai.confirmRemove', 'Move to Trash'),
      tone: 'danger',
      trashAction: true,
    });
    if (!confirmed) return;
    setRemoving(model.id);
    setError(null);
    try {
      await trashAiModels([model.id]);
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setRemoving(null);
    }
    await scan();
  };

  const reveal = (path: string) => void revealInFinder(path).catch((failure) => setError(failureText(failure)));
  const list = models ?? [];
  const total = list.reduce((sum, m) => sum + freeableBytes(m), 0);

  let body;
  if (models === null && scanning) body = <LoadingState label={t('ai.scanningLong', 'Looking for AI models…')} />;
  else if (models !== null && list.length === 0)
    body = <EmptyState variant="all-clear" title={t('ai.emptyTitle', 'No AI models found')} body={t('ai.emptyBody', 'None of the supported apps has models stored on this Mac.')} />;
  else if (list.length > 0)
    body = (
      <ul class="card aimodels-list">
        {list.map((m) => {
          const details = [
            m.app,
            m.last_used_secs != null ? t('ai.lastUsed', 'last used {{when}}', { when: formatDate(m.last_used_secs) }) : t('ai.lastUsedUnknown', 'last use unknown'),
            ...(m.shared_bytes > 0 ? [t('ai.shared', 'shares {{size}} with another model, which stays', { size: formatBytes(m.shared_bytes) })] : []),
          ];
          return (
            <li class="aimodels-row" data-testid="aimodel" data-id={m.id}>
              <div class="aimodels-text">
                <strong title={nameTip(m.path)}><DiskName text={m.name} /></strong>
                {m.incomplete && (
                  <span class="badge badge-review" title={t('ai.incompleteTip', "Some of this model's files are missing, so it won't run. It only takes space.")}>
                    {t('ai.incomplete', "Download didn't finish")}
                  </span>
                )}
                <span class="muted aimodels-detail">{details.join(' · ')}</span>
              </div>
              <span class="aimodels-size">{formatBytes(m.size)}</span>
              <button type="button" class="button" onClick={() => reveal(m.path)}>
                {t('ai.showInFinder', 'Show in Finder')}
              </button>
              <button type="button" class="button danger" disabled={removing !== null} onClick={() => void remove(m)}>
                {removing === m.id ? t('ai.removing', 'Removing…') : t('ai.remove', 'Remove…')}
              </button>
            </li>
          );
        })}
      </ul>
    );

  return (
    <div class="view aimodels-view">
      <PageHeader
        title={t('ai.title', 'AI Models')}
        subtitle={
          list.length > 0
            ? t('ai.subtitleCount', 'Models found: {{n}} · {{size}} you can free', { n: list.length, size: formatBytes(total) })
            : t('ai.subtitle', 'AI models downloaded to this Mac')
        }
        actions={
          <button type="button" class="button" disabled={scanning} onClick={() => void scan()} data-scan-action data-testid="aimodels-refresh">
            {scanning ? t('ai.scanning', 'Looking…') : t('ai.refresh', 'Refresh')}
          </button>
        }
      />
      <ErrorBanner testId="aimodels-error">{error}</ErrorBanner>
      <p class="muted">
        {t('ai.intro', 'Apps that run AI on your Mac download each model as a large file and keep it. Remove the ones you no longer use: the app can download them again, and Undo in History puts them back.')}
      </p>
      {body}
      <p class="muted aimodels-checked">{t('ai.checked', 'Looks in {{apps}}.', { apps: LOOKED_IN_APPS })}</p>
    </div>
  );
}
