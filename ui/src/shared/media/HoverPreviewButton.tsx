// The eye button of a media row: hovering shows a large thumbnail beside the pointer, a click
// opens Quick Look (videos open in the system player), and a group opens side by side.

import { useEffect, useRef, useState } from 'preact/hooks';
import { createPortal } from 'preact/compat';
import { imageThumbnail, quicklookClose, quicklookPreview } from '../commands/wrappers';
import { failureText } from '../commands/failureText';
import { t } from '../i18n/i18n';
import { wireDisplayText } from '../names/wireNames';
import { isVideoPath } from './mediaFile';
import './media.css';

const HOVER_DELAY_MS = 180;
const POP_SIZE = 512;
const GAP = 16;

// Thumbnails by path for the page's life: a second hover shows the picture at once.
const thumbnails = new Map<string, string>();
// The one button whose Quick Look is open, as the way to tell it that it closed.
let activeQuickLook: (() => void) | null = null;

export async function thumbnailFor(path: string): Promise<string | null> {
  const cached = thumbnails.get(path);
  if (cached !== undefined) return cached;
  const answer = await imageThumbnail(path);
  if (typeof answer !== 'string') return null;
  thumbnails.set(path, answer);
  return answer;
}

export function popPosition(x: number, y: number, width: number, height: number): { left: number; top: number } {
  const left = x + GAP + POP_SIZE > width ? x - POP_SIZE - GAP : x + GAP;
  const top = y + GAP + POP_SIZE > height ? Math.max(GAP, height - POP_SIZE - GAP) : y + GAP;
  return { left, top };
}

export function HoverPreviewButton({ path, name, onError }: { path: string; name: string; onError?: (message: string) => void }) {
  const [shown, setShown] = useState<string | null>(null);
  const [pointer, setPointer] = useState<{ x: number; y: number } | null>(null);
  const [open, setOpen] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const left = useRef(false);
  const markClosed = useRef(() => setOpen(false));

  const cancelTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const hide = () => {
    left.current = true;
    cancelTimer();
    setShown(null);
  };
  useEffect(
    () => () => {
      cancelTimer();
      if (activeQuickLook === markClosed.current) activeQuickLook = null;
    },
    [],
  );

  const enter = (event: MouseEvent) => {
    left.current = false;
    setPointer({ x: event.clientX, y: event.clientY });
    const cached = thumbnails.get(path);
    if (cached !== undefined) {
      setShown(cached);
      return;
    }
    cancelTimer();
    timer.current = setTimeout(() => {
      timer.current = null;
      thumbnailFor(path).then(
        (url) => {
          if (!left.current && url) setShown(url);
        },
        () => {},
      );
    }, HOVER_DELAY_MS);
  };

  const click = (event: MouseEvent) => {
    event.stopPropagation();
    hide();
    const report = (failure: unknown) => onError?.(failureText(failure));
    if (isVideoPath(path)) {
      quicklookPreview(path).catch(report);
      return;
    }
    if (open) {
      setOpen(false);
      activeQuickLook = null;
      quicklookClose().catch(report);
      return;
    }
    if (activeQuickLook && activeQuickLook !== markClosed.current) activeQuickLook();
    setOpen(true);
    activeQuickLook = markClosed.current;
    quicklookPreview(path).catch((failure) => {
      setOpen(false);
      if (activeQuickLook === markClosed.current) activeQuickLook = null;
      report(failure);
    });
  };

  const place = pointer ? popPosition(pointer.x, pointer.y, window.innerWidth, window.innerHeight) : null;
  return (
    <>
      <button
        type="button"
        class={`btn small icon-only${open ? ' active' : ''}`}
        aria-pressed={open}
        aria-label={t('preview.quickLookName', 'Preview {{name}}', { name: wireDisplayText(name) })}
        title={t('preview.hoverTip', 'Hover to preview · click for Quick Look')}
        data-testid="hover-preview"
        onMouseEnter={enter}
        onMouseMove={(e) => setPointer({ x: e.clientX, y: e.clientY })}
        onMouseLeave={hide}
        onClick={click}
      >
        👁
      </button>
      {shown &&
        place &&
        createPortal(
          <div class="hover-preview-pop" style={{ position: 'fixed', left: `${place.left}px`, top: `${place.top}px`, width: `${POP_SIZE}px`, height: `${POP_SIZE}px` }}>
            <img src={shown} alt="" draggable={false} />
          </div>,
          document.body,
        )}
    </>
  );
}
