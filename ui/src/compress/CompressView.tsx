// Compress: smaller copies of the photos and videos the user adds, one file after the other, at
// one of three levels; the originals stay untouched.

import { useRef, useState } from 'preact/hooks';
import { compressMedia, getMediaInfo, revealInFinder } from '../shared/commands/wrappers';
import { failureText } from '../shared/commands/failureText';
import { formatBytes } from '../shared/commands/format';
import { openDialog } from '../shared/shell/bridge';
import { t } from '../shared/i18n/i18n';
import { readStored, safeLocalStorage, writeStored } from '../shared/storage';
import { PageHeader } from '../shared/blocks/PageHeader';
import { EmptyState } from '../shared/blocks/EmptyState';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import {
  addRecords, COMPRESS_LEVELS, LEVEL_KEY, levelFromStored, savedPercent, workList,
  type CompressLevel, type CompressResult, type MediaRecord,
} from './compressModel';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';
import './compress.css';

// The file types "Add Files…" offers.
const MEDIA_EXTENSIONS = ['jpg', 'jpeg', 'heic', 'heif', 'png', 'tif', 'tiff', 'bmp', 'mov', 'mp4', 'm4v'];

const LEVEL_TEXTS: Record<CompressLevel, [string, string]> = {
  best: ['Best quality', 'Looks the same as the original. Saves a little.'],
  balanced: ['Balanced', 'Very hard to tell apart. Saves a lot. Videos up to 1080p.'],
  smallest: ['Smallest', 'Fine for sharing and small screens. Saves the most. Videos up to 720p.'],
};

function resultText(result: CompressResult): string {
  if (result.outcome === 'done')
    return t('compress.resultDone', '{{from}} → {{to}} · {{pct}}% smaller', {
      from: formatBytes(result.original_size),
      to: formatBytes(result.new_size),
      pct: savedPercent(result),
    });
  if (result.outcome === 'not_smaller') return t('compress.resultNotSmaller', 'Already small, so no copy was kept');
  return result.message ? wireDisplayText(result.message) : t('compress.resultFailed', "Couldn't compress this file");
}

function kindText(kind: MediaRecord['kind']): string {
  if (kind === 'image') return t('compress.kindImage', 'Photo');
  if (kind === 'video') return t('compress.kindVideo', 'Video');
  return t('compress.kindUnsupported', 'Not a photo or video');
}

export function CompressView() {
  const [records, setRecords] = useState<MediaRecord[]>([]);
  const [checked, setChecked] = useState<Set<string>>(new Set());
  const [results, setResults] = useState<Record<string, CompressResult>>({});
  const [level, setLevel] = useState<CompressLevel>(() => levelFromStored(readStored(safeLocalStorage(), LEVEL_KEY)));
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const stopRequested = useRef(false);
  const running = progress !== null;

  const addPaths = async (paths: string[]) => {
    if (paths.length === 0) return;
    setError(null);
    try {
      const added = (await getMediaInfo(paths)) as MediaRecord[];
      const next = addRecords(records, checked, added);
      setRecords(next.records);
      setChecked(next.checked);
    } catch (failure) {
      setError(failureText(failure));
    }
  };

  const addFiles = async () => {
    try {
      const name = t('compress.filterName', 'Photos and videos');
      const answer = await openDialog({ directory: false, multiple: true, title: name, filters: [{ name, extensions: MEDIA_EXTENSIONS }] });
      const paths = Array.isArray(answer) ? answer.filter((p): p is string => typeof p === 'string') : typeof answer === 'string' ? [answer] : [];
      await addPaths(paths);
    } catch (failure) {
      setError(failureText(failure));
    }
  };

  const run = async () => {
    const work = workList(records, checked, results);
    if (work.length === 0) return;
    stopRequested.current = false;
    setError(null);
    setProgress({ done: 0, total: work.length });
    let stored = { ...results };
    let ticks = new Set(checked);
    for (let i = 0; i < work.length && !stopRequested.current; ++i) {
      const record = work[i];
      let result: CompressResult;
      try {
        result = (await compressMedia(record.path, level)) as CompressResult;
      } catch (failure) {
        result = { source: record.path, output: null, original_size: record.size, new_size: 0, outcome: 'failed', message: failureText(failure) };
      }
      stored = { ...stored, [record.path]: result };
      if (result.outcome === 'done') {
        ticks = new Set(ticks);
        ticks.delete(record.path);
      }
      setResults(stored);
      setChecked(ticks);
      setProgress({ done: i + 1, total: work.length });
    }
    setProgress(null);
  };

  const chooseLevel = (next: CompressLevel) => {
    setLevel(next);
    writeStored(safeLocalStorage(), LEVEL_KEY, next);
  };

  const work = workList(records, checked, results);
  const done = Object.values(results).filter((r) => r.outcome === 'done');
  const saved = done.reduce((sum, r) => sum + Math.max(r.original_size - r.new_size, 0), 0);

  return (
    <div class="view compress-view">
      <PageHeader
        title={t('compress.title', 'Compress')}
        subtitle={t('compress.subtitle', 'Make photos and videos smaller. Originals stay.')}
        actions={
          <>
            <button type="button" class="button" disabled={running} onClick={() => void addFiles()}>
              {t('compress.addFiles', 'Add Files…')}
            </button>
            <button
              type="button"
              class="button"
              disabled={running || records.length === 0}
              onClick={() => {
                setRecords([]);
                setChecked(new Set());
                setResults({});
                setError(null);
              }}
            >
              {t('compress.clear', 'Clear List')}
            </button>
          </>
        }
      />
      <ErrorBanner>{error}</ErrorBanner>
      {done.length > 0 && (
        <p class="compress-status" data-testid="compress-status">
          {t('audit.compressionSavings', '{{size}} saved in compressed copies', { size: formatBytes(saved) })} ·{' '}
          {t('audit.compressionCopies', done.length === 1 ? '{{count}} copy ready' : '{{count}} copies ready', { count: done.length })}
        </p>
      )}
      <fieldset class="compress-levels" role="radiogroup" aria-label={t('compress.levelAria', 'How small')} disabled={running}>
        <legend>{t('compress.levelTitle', 'How small?')}</legend>
        {COMPRESS_LEVELS.map((l) => (
          <label class="radio-option">
            <input type="radio" name="compress-level" checked={level === l} onChange={() => chooseLevel(l)} />
            <strong>{t(`compress.level.${l}.title`, LEVEL_TEXTS[l][0])}</strong> <span class="muted">{t(`compress.level.${l}.note`, LEVEL_TEXTS[l][1])}</span>
          </label>
        ))}
      </fieldset>
      {records.length === 0 ? (
        <div class="cmp-drop">
          <EmptyState
            variant="pick-target"
            title={t('compress.emptyTitle', 'Drop photos or videos here')}
            body={t('compress.emptyBody', 'Or click Add Files. JPEG, HEIC, PNG, TIFF, MOV and MP4 are supported; folders add the photos and videos inside them.')}
            action={
              <button type="button" class="btn large primary" onClick={() => void addFiles()}>
                {t('compress.addFiles', 'Add Files…')}
              </button>
            }
          />
        </div>
      ) : (
        <>
          <div class="compress-bar">
            <span data-testid="compress-progress">
              {progress
                ? t('compress.progress', 'Compressing {{done}} of {{total}}…', { done: progress.done, total: progress.total })
                : t('compress.selection', 'Selected: {{n}} · {{size}}', { n: work.length, size: formatBytes(work.reduce((s, r) => s + r.size, 0)) })}
            </span>
            {running ? (
              <button type="button" class="button" onClick={() => (stopRequested.current = true)} data-testid="compress-stop">
                {t('compress.stop', 'Stop After This File')}
              </button>
            ) : (
              <button type="button" class="button button-primary" disabled={work.length === 0} onClick={() => void run()} data-testid="compress-run">
                {t('compress.run', 'Compress')}
              </button>
            )}
          </div>
          <ul class="compress-rows">
            {records.map((record) => {
              const result = results[record.path];
              const supported = record.kind !== 'unsupported';
              return (
                <li class="compress-row" data-testid="compress-row">
                  <input
                    type="checkbox"
                    checked={supported && checked.has(record.path)}
                    disabled={!supported || running}
                    aria-label={wireDisplayText(record.name)}
                    onChange={() => {
                      const next = new Set(checked);
                      if (next.has(record.path)) next.delete(record.path);
                      else next.add(record.path);
                      setChecked(next);
                    }}
                  />
                  <span class="media-name" title={nameTip(record.path)}>
                    <DiskName text={record.name} />
                  </span>
                  <span class="muted" data-testid="compress-result">
                    {kindText(record.kind)}
                    {result && ` · ${resultText(result)}`}
                  </span>
                  <span>{formatBytes(record.size)}</span>
                  {result?.output && (
                    <button type="button" class="btn small" onClick={() => revealInFinder(result.output!).catch((f) => setError(failureText(f)))}>
                      {t('compress.showCopy', 'Show Copy')}
                    </button>
                  )}
                </li>
              );
            })}
          </ul>
          <p class="muted compress-note">
            {t(
              'compress.note',
              'The smaller copy is saved next to the original with “(compressed)” in its name and keeps its capture date. PNG and TIFF copies are saved as HEIC. Photos are never enlarged.',
            )}
          </p>
        </>
      )}
    </div>
  );
}
