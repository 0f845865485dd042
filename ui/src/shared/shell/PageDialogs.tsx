// In the browser backend the shell has no native dialogs or menus: it puts each question to the
// page as a "shell://dialog" event and waits for the page's answer. A browser page cannot browse
// the disk, so file dialogs take a typed path; a context menu is drawn in the page. The same
// backend hands text for the clipboard over as "shell://clipboard".

import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { copyText } from '../commands/invoke';
import { t } from '../i18n/i18n';
import { FocusTrap } from '../dialogs/FocusTrap';
import { Modal } from '../dialogs/Modal';
import { inDesktopShell, invoke, listen } from './bridge';

export interface DialogQuestion {
  id: number;
  kind: 'message' | 'save' | 'open' | 'menu';
  title?: string;
  message?: string;
  ok_label?: string;
  cancel_label?: string;
  suggested_name?: string;
  directory?: boolean;
  multiple?: boolean;
  filter?: unknown; // save: the one file type offered, read by `dialogFilters`
  filters?: unknown; // open: the file types offered
  items?: unknown; // menu: the entries, read by `menuEntries`
  x?: number; // menu: where it opens, in client pixels
  y?: number;
}

const isQuestion = (value: unknown): value is DialogQuestion =>
  typeof value === 'object' && value !== null && typeof (value as DialogQuestion).id === 'number' &&
  ['message', 'save', 'open', 'menu'].includes((value as DialogQuestion).kind);

export type PageMenuEntry = { separator: true } | { id: string; label: string; enabled: boolean };

// The menu's entries as the shell sent them; an entry of any other shape is left out.
export function menuEntries(items: unknown): PageMenuEntry[] {
  if (!Array.isArray(items)) return [];
  return items.flatMap((item): PageMenuEntry[] => {
    if (typeof item !== 'object' || item === null) return [];
    const entry = item as Record<string, unknown>;
    if (entry.separator === true) return [{ separator: true }];
    if (typeof entry.id !== 'string' || typeof entry.label !== 'string') return [];
    return [{ id: entry.id, label: entry.label, enabled: entry.enabled !== false }];
  });
}

interface DialogFilter {
  name: string;
  extensions: string[];
}

const readFilter = (value: unknown): DialogFilter[] => {
  if (typeof value !== 'object' || value === null) return [];
  const { name, extensions } = value as Record<string, unknown>;
  if (typeof name !== 'string' || !Array.isArray(extensions)) return [];
  return [{ name, extensions: extensions.filter((e): e is string => typeof e === 'string' && e !== '') }];
};

// The file types a save or open question offers, as the shell sent them; a filter of any other
// shape is left out.
function dialogFilters(question: DialogQuestion): DialogFilter[] {
  const listed = Array.isArray(question.filters) ? question.filters : [];
  return [...readFilter(question.filter), ...listed.flatMap(readFilter)];
}

// "Photos and videos (*.jpg, *.png)", as a system dialog names its file types.
const filterText = ({ name, extensions }: DialogFilter): string =>
  extensions.length === 0 ? name : `${name} (${extensions.map((e) => `*.${e}`).join(', ')})`;

const MENU_MARGIN = 4;

// Where a menu of the given size opens for a point, in client pixels: at the point, slid back
// inside the viewport where it would cross an edge.
export function placeMenu(
  point: { x: number; y: number },
  size: { width: number; height: number },
  viewport: { width: number; height: number },
): { left: number; top: number } {
  const inside = (at: number, extent: number, room: number) =>
    Math.max(MENU_MARGIN, Math.min(at, room - extent - MENU_MARGIN));
  return { left: inside(point.x, size.width, viewport.width), top: inside(point.y, size.height, viewport.height) };
}

function PageMenu({ question, onDone }: { question: DialogQuestion; onDone: (answer: string | null) => void }) {
  const entries = menuEntries(question.items);
  const firstEnabled = entries.findIndex((entry) => !('separator' in entry) && entry.enabled);
  const point = { x: Number(question.x) || 0, y: Number(question.y) || 0 };
  const box = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ left: point.x, top: point.y });
  const enabledItems = () => [...(box.current?.querySelectorAll<HTMLElement>('[role="menuitem"]:not([aria-disabled="true"])') ?? [])];

  useLayoutEffect(() => {
    const rect = box.current?.getBoundingClientRect();
    if (rect) setPlace(placeMenu(point, rect, { width: window.innerWidth, height: window.innerHeight }));
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
      event.preventDefault();
      const items = enabledItems();
      if (items.length === 0) return;
      const at = items.indexOf(document.activeElement as HTMLElement);
      const step = event.key === 'ArrowDown' ? 1 : -1;
      items[(at + step + items.length) % items.length].focus();
    };
    // Capture on the document: while the menu is open, its arrow keys are the menu's.
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, []);

  const outside = (event: MouseEvent) => {
    if (event.target !== event.currentTarget) return;
    event.preventDefault();
    onDone(null);
  };
  return (
    <div class="page-menu-scrim" onClick={outside} onContextMenu={outside}>
      <FocusTrap onEscape={() => onDone(null)}>
        <div ref={box} class="menu page-menu" role="menu" style={{ left: `${place.left}px`, top: `${place.top}px` }}>
          {entries.map((entry, index) =>
            'separator' in entry ? (
              <div key={index} class="page-menu-separator" role="separator" />
            ) : (
              <button
                key={index}
                type="button"
                class="menu-item"
                role="menuitem"
                tabIndex={-1}
                data-autofocus={index === firstEnabled ? true : undefined}
                aria-disabled={entry.enabled ? undefined : 'true'}
                onClick={() => {
                  if (entry.enabled) onDone(entry.id);
                }}
              >
                <span class="menu-item-body">{entry.label}</span>
              </button>
            ),
          )}
        </div>
      </FocusTrap>
    </div>
  );
}

// The answer the shell expects: "ok" or "cancel" for a message, a path (or nothing) otherwise.
export function dialogAnswer(question: DialogQuestion, confirmed: boolean, path: string): unknown {
  if (question.kind === 'message') return confirmed ? 'ok' : 'cancel';
  const trimmed = path.trim();
  if (!confirmed || trimmed === '') return null;
  return question.kind === 'open' && question.multiple ? [trimmed] : trimmed;
}

function Dialog({ question, onDone }: { question: DialogQuestion; onDone: (answer: unknown) => void }) {
  const [path, setPath] = useState(question.suggested_name ?? '');
  const finish = (confirmed: boolean) => onDone(dialogAnswer(question, confirmed, path));
  const okLabel = question.ok_label || (question.kind === 'save' ? t('common.save', 'Save') : t('common.done', 'Done'));
  return (
    <Modal overlayClass="page-dialog-scrim" onDismiss={() => finish(false)} dismissOnOverlay={false}>
      <form
        class="page-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={question.title || okLabel}
        onSubmit={(event) => {
          event.preventDefault();
          finish(true);
        }}
      >
        {question.title && <h2>{question.title}</h2>}
        {question.message && <p>{question.message}</p>}
        {dialogFilters(question).map((filter) => (
          <p class="page-dialog-filter">{filterText(filter)}</p>
        ))}
        {question.kind !== 'message' && (
          <input class="page-dialog-path" aria-label={t('shell.dialogPath', 'Path')} value={path} onInput={(e) => setPath(e.currentTarget.value)} autoFocus />
        )}
        <div class="page-dialog-buttons">
          <button type="button" class="button" onClick={() => finish(false)}>
            {question.cancel_label || t('common.cancel', 'Cancel')}
          </button>
          <button type="submit" class="button button-primary">
            {okLabel}
          </button>
        </div>
      </form>
    </Modal>
  );
}

export function PageDialogs() {
  const [queue, setQueue] = useState<DialogQuestion[]>([]);
  useEffect(() => {
    if (inDesktopShell()) return;
    const stopDialogs = listen('shell://dialog', (payload) => {
      if (isQuestion(payload)) setQueue((q) => [...q, payload]);
    });
    const stopClipboard = listen('shell://clipboard', (text) => {
      if (typeof text === 'string') void copyText(text);
    });
    return () => {
      stopDialogs();
      stopClipboard();
    };
  }, []);
  const current = queue[0];
  if (!current) return null;
  const onDone = (answer: unknown) => {
    setQueue((q) => q.slice(1));
    // A dialog the shell already forgot answers "Unknown dialog"; nothing is left to do then.
    invoke('shell:dialog_reply', { id: current.id, answer }).catch(() => {});
  };
  if (current.kind === 'menu') return <PageMenu key={current.id} question={current} onDone={onDone} />;
  return <Dialog key={current.id} question={current} onDone={onDone} />;
}
