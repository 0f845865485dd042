// Two files of a group side by side: the original as the reference and one chosen copy.

import { useEffect, useState } from 'preact/hooks';
import { formatBytes, formatDate } from '../commands/format';
import { t } from '../i18n/i18n';
import { Modal } from '../dialogs/Modal';
import { HoverPreviewButton, thumbnailFor } from './HoverPreviewButton';
import type { MediaFile } from './mediaFile';
import { DiskName, nameTip } from '../names/diskNames';
import { wireDisplayText } from '../names/wireNames';

function Figure({ label, file }: { label: string; file: MediaFile }) {
  const [state, setState] = useState<{ path: string; url: string | null; loading: boolean }>({ path: file.path, url: null, loading: true });
  useEffect(() => {
    let live = true;
    setState({ path: file.path, url: null, loading: true });
    thumbnailFor(file.path).then(
      (url) => live && setState({ path: file.path, url, loading: false }),
      () => live && setState({ path: file.path, url: null, loading: false }),
    );
    return () => {
      live = false;
    };
  }, [file.path]);
  const unavailable =
    file.duration !== undefined ? t('audit.compareVideoHint', 'Open this video to compare playback') : t('audit.comparePreviewUnavailable', 'Preview unavailable');
  return (
    <figure class="media-figure" data-testid="compare-figure">
      <div class="media-figure-image">
        {state.loading ? t('common.loading', 'Loading…') : state.url ? <img src={state.url} alt="" /> : unavailable}
      </div>
      <figcaption>
        <strong>{label}</strong> <HoverPreviewButton path={file.path} name={file.name} />
        <div title={nameTip(file.path)}><DiskName text={file.name} /></div>
        <div class="muted">
          {formatBytes(file.size)} · {file.modified ? formatDate(file.modified) : '—'}
        </div>
      </figcaption>
    </figure>
  );
}

export function CompareMediaDialog({ original, copies, onClose }: { original: MediaFile; copies: MediaFile[]; onClose: () => void }) {
  const [chosen, setChosen] = useState(0);
  if (copies.length === 0) return null;
  const copy = copies[Math.min(chosen, copies.length - 1)];
  return (
    <Modal onDismiss={onClose}>
      <div class="modal-card wide media-comparison" role="dialog" aria-label={t('audit.compareMedia', 'Compare Media')}>
        <header class="modal-head">
          <h2>{t('audit.compareMedia', 'Compare Media')}</h2>
          <button type="button" class="btn" onClick={onClose}>
            {t('common.close', 'Close')}
          </button>
        </header>
        {copies.length > 1 && (
          <label>
            {t('audit.similarCopy', 'Similar Copy')}{' '}
            <select value={String(chosen)} onChange={(e) => setChosen(Number((e.target as HTMLSelectElement).value))}>
              {copies.map((c, i) => (
                <option value={String(i)}>{wireDisplayText(c.name)}</option>
              ))}
            </select>
          </label>
        )}
        <div class="media-figures">
          <Figure label={t('audit.referenceCopy', 'Reference')} file={original} />
          <Figure label={t('audit.similarCopy', 'Similar Copy')} file={copy} />
        </div>
      </div>
    </Modal>
  );
}
