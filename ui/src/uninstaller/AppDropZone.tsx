// The panel where an app is dropped (from the desktop or from the list) or picked, to see what
// it would leave behind before anything is removed; "Review & Uninstall…" hands it on.

import type { Ref } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { inspectAppBundle } from '../shared/commands/wrappers';
import { pickFile } from '../shared/commands/invoke';
import { failureText } from '../shared/commands/failureText';
import { formatBytes } from '../shared/commands/format';
import { listen } from '../shared/shell/bridge';
import { t } from '../shared/i18n/i18n';
import { AppAvatar } from '../shared/blocks/AppAvatar';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { isAppPath, type AppInspection, type InstalledApp } from './uninstallerModel';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';

const SHOWN_LEFTOVERS = 5;
// The shell reports a drag over the window and the drop on it; a report without a type is a drop.
export const FILE_DROP_EVENT = 'shell://file-drop';

interface FileDrop {
  type?: 'enter' | 'over' | 'leave' | 'drop';
  paths?: unknown;
}

export interface AppDropZoneProps {
  onReview: (app: InstalledApp) => void;
  dropTarget?: { ref: Ref<HTMLElement>; over: boolean };
  droppedPath?: string | null;
}

export function AppDropZone({ onReview, dropTarget, droppedPath }: AppDropZoneProps) {
  const [windowHover, setWindowHover] = useState(false);
  const [inspecting, setInspecting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [report, setReport] = useState<AppInspection | null>(null);

  const inspect = async (path: string) => {
    setInspecting(true);
    setError(null);
    try {
      setReport((await inspectAppBundle(path)) as AppInspection);
    } catch (failure) {
      setReport(null);
      setError(failureText(failure));
    } finally {
      setInspecting(false);
    }
  };

  useEffect(() => {
    if (droppedPath) void inspect(droppedPath);
  }, [droppedPath]);

  useEffect(
    () =>
      listen(FILE_DROP_EVENT, (payload) => {
        const drop = (payload ?? {}) as FileDrop;
        if (drop.type === 'enter' || drop.type === 'over') return setWindowHover(true);
        setWindowHover(false);
        if (drop.type === 'leave') return;
        const paths = Array.isArray(drop.paths) ? drop.paths.filter((p): p is string => typeof p === 'string') : [];
        const app = paths.find(isAppPath);
        if (app) void inspect(app);
        else setError(t('dropzone.dropAppError', 'Drop an application (.app) to inspect it.'));
      }),
    [],
  );

  const choose = async () => {
    try {
      const path = await pickFile();
      if (path) await inspect(path);
    } catch (failure) {
      setError(failureText(failure));
    }
  };

  const hover = windowHover || (dropTarget?.over ?? false);
  return (
    <>
      <section
        ref={dropTarget?.ref}
        class={`drop-zone${hover ? ' hover' : ''}`}
        aria-label={t('dropzone.sectionAria', 'Inspect an app')}
        data-testid="app-drop-zone"
      >
        <div class="drop-zone-text">
          <strong>{inspecting ? t('dropzone.inspecting', 'Inspecting…') : t('dropzone.dropPrompt', 'Drop an app here to inspect it')}</strong>
          <span class="muted">{t('dropzone.dropHint', 'See its leftover files and installer receipts before removing anything.')}</span>
        </div>
        <button type="button" class="button" disabled={inspecting} onClick={() => void choose()}>
          {t('dropzone.chooseApp', 'Choose App…')}
        </button>
      </section>
      <ErrorBanner>{error}</ErrorBanner>
      {report && <InspectionReport report={report} onDismiss={() => setReport(null)} onReview={() => onReview(report.app)} />}
    </>
  );
}

function InspectionReport({ report, onDismiss, onReview }: { report: AppInspection; onDismiss: () => void; onReview: () => void }) {
  const { app, leftovers, receipts } = report;
  const count = leftovers.length;
  const rest = count - SHOWN_LEFTOVERS;
  return (
    <div class="card inspection-report" data-testid="inspection-report">
      <div class="inspection-head">
        <AppAvatar name={app.name} png={app.icon_png} />
        <div class="inspection-title">
          <strong><DiskName text={app.name} /></strong>
          <span class="muted" title={nameTip(app.path)}>
            {wireDisplayText(app.bundle_id || app.path) + (app.version ? ` · v${app.version}` : '')}
          </span>
        </div>
        {report.protected && (
          <span class="badge badge-review" title={t('dropzone.protectedTip', "Part of macOS; it can't be removed.")}>
            🔒 {t('dropzone.protected', 'Protected')}
          </span>
        )}
      </div>
      <dl class="inspection-figures">
        <div>
          <dt>{t('dropzone.statApp', 'App')}</dt>
          <dd>{formatBytes(app.app_size)}</dd>
        </div>
        <div>
          <dt>{t('dropzone.statLeftovers', 'Leftovers')}</dt>
          <dd>
            {t('dropzone.leftoversValue', count === 1 ? '{{size}} · {{count}} item' : '{{size}} · {{count}} items', {
              size: formatBytes(report.leftovers_bytes),
              count,
            })}
          </dd>
        </div>
        <div>
          <dt>{t('dropzone.statReceipts', 'Receipts')}</dt>
          <dd>{receipts.length}</dd>
        </div>
      </dl>
      {count > 0 && (
        <ul class="inspection-leftovers">
          {leftovers.slice(0, SHOWN_LEFTOVERS).map((path) => (
            <li key={path} title={nameTip(path)}>
              <DiskName text={path} />
            </li>
          ))}
          {rest > 0 && <li class="muted">{t('dropzone.moreInReview', 'and {{count}} more in the review', { count: rest })}</li>}
        </ul>
      )}
      {receipts.length > 0 && (
        <ul class="inspection-receipts">
          {receipts.map((receipt) => (
            <li key={receipt.id}>{receipt.id + (receipt.version ? ` · ${receipt.version}` : '')}</li>
          ))}
        </ul>
      )}
      {report.protected && <p class="muted">{t('dropzone.protectedBody', "macOS system apps are sealed by the system and can't be uninstalled.")}</p>}
      <div class="modal-actions">
        <button type="button" class="button" onClick={onDismiss}>
          {t('dropzone.dismiss', 'Dismiss')}
        </button>
        <button
          type="button"
          class="btn danger"
          disabled={report.protected}
          title={report.protected ? t('dropzone.protectedActionTip', "macOS system apps can't be removed") : undefined}
          onClick={onReview}
        >
          {t('dropzone.reviewUninstall', 'Review & Uninstall…')}
        </button>
      </div>
    </div>
  );
}
