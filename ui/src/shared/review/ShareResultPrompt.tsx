// The corner card that offers a picture of the result after a large cleanup. The space freed
// is measured from the disk's own readings: the lowest free space seen since the page started
// (or since the card was last shown) against the latest reading.

import './review.css';
import { useEffect, useRef, useState } from 'preact/hooks';
import { formatBytes } from '../commands/format';
import { saveResultCard } from '../commands/wrappers';
import { t } from '../i18n/i18n';
import { diskUsageStore } from '../../main/diskUsage';
import { useDiskUsage } from '../../main/useDiskUsage';
import { renderResultCard, type ResultFigures } from './resultCard';
import { cornerCardShown, modalOpen } from './ReviewPrompt';
import { CLEANED_EVENT } from './reviewPrompt';
import { changeShareResultState, noteReading, readShareResultState, shareQualifies, type DiskWatch } from './shareResult';

export const SHARE_CHECK_DELAY_MS = 1_500;

const s = (key: string, fallback: string, params?: Record<string, unknown>) => t(`share.${key}`, fallback, params);

export function ShareResultPrompt() {
  const watch = useRef<DiskWatch>({ baseline: null, latest: null });
  const timer = useRef<ReturnType<typeof setTimeout>>();
  const [card, setCard] = useState<ResultFigures | null>(null);
  const [saved, setSaved] = useState(false);
  const [failed, setFailed] = useState(false);
  const [saving, setSaving] = useState(false);

  useDiskUsage((usage) => {
    watch.current = noteReading(watch.current, usage);
  }, 0);

  useEffect(() => {
    const schedule = () => {
      clearTimeout(timer.current);
      diskUsageStore.refreshIfStale();
      timer.current = setTimeout(() => {
        const { latest } = watch.current;
        if (!latest) return;
        watch.current = noteReading(watch.current, latest);
        const before = watch.current.baseline ?? latest.available;
        const freed = Math.max(0, latest.available - before);
        if (!shareQualifies(readShareResultState(), freed) || modalOpen() || cornerCardShown('review') || cornerCardShown('share')) return;
        setSaved(false);
        setFailed(false);
        setCard({ before, after: latest.available, total: latest.total });
      }, SHARE_CHECK_DELAY_MS);
    };
    window.addEventListener(CLEANED_EVENT, schedule);
    window.addEventListener('focus', schedule);
    return () => {
      window.removeEventListener(CLEANED_EVENT, schedule);
      window.removeEventListener('focus', schedule);
      clearTimeout(timer.current);
    };
  }, []);

  // The next measurement starts from what this card reported as "after".
  const rebase = (figures: ResultFigures) => {
    watch.current = { ...watch.current, baseline: figures.after };
  };
  const dismiss = () => {
    if (!card) return;
    changeShareResultState((state) => ({ ...state, dismissals: state.dismissals + 1 }));
    rebase(card);
    setCard(null);
  };

  useEffect(() => {
    if (!card) return;
    const escape = (event: KeyboardEvent) => event.key === 'Escape' && !modalOpen() && dismiss();
    window.addEventListener('keydown', escape);
    return () => window.removeEventListener('keydown', escape);
  }, [card]);

  if (!card) return null;

  const save = async () => {
    setSaving(true);
    try {
      await saveResultCard(renderResultCard(card));
      setSaved(true);
      setFailed(false);
      rebase(card);
    } catch {
      setFailed(true);
    } finally {
      setSaving(false);
    }
  };

  return (
    <div class="corner-card" role="dialog" aria-labelledby="share-card-title" data-corner-card="share">
      <button type="button" class="icon-button corner-card-close" aria-label={s('later', 'Not now')} onClick={dismiss}>
        ×
      </button>
      <h2 id="share-card-title">{s('title', 'Nice, you freed {{size}}', { size: formatBytes(Math.max(0, card.after - card.before)) })}</h2>
      <p role="status">
        {saved
          ? s('saved', 'Saved to your Downloads folder.')
          : failed
            ? s('failed', 'Couldn’t save the image. Try again.')
            : s('body', 'Want a picture of the result to share? It stays on your Mac until you post it.')}
      </p>
      <div class="corner-card-actions">
        {!saved && (
          <button type="button" class="button button-primary" disabled={saving} onClick={() => void save()}>
            {s('save', 'Save image')}
          </button>
        )}
        <button type="button" class="button" onClick={dismiss}>
          {s('later', 'Not now')}
        </button>
        <button
          type="button"
          class="button"
          onClick={() => {
            changeShareResultState((state) => ({ ...state, off: true }));
            setCard(null);
          }}
        >
          {s('never', 'Don’t show again')}
        </button>
      </div>
    </div>
  );
}
