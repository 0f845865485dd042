// Keeps keyboard focus inside a modal while it is open and gives it back to whatever had it.

import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

const focusable = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// Hidden elements cannot take focus; the focused one counts whatever its box says.
const shown = (element: HTMLElement) =>
  element === document.activeElement || (typeof element.checkVisibility === 'function' ? element.checkVisibility() : !element.closest('[hidden]'));

function focusableIn(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(focusable)].filter(shown);
}

export function FocusTrap({ children, onEscape, active = true }: { children: ComponentChildren; onEscape?: () => void; active?: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  // The latest handler, so a dialog that re-renders never leaves a stale one listening.
  const escape = useRef(onEscape);
  escape.current = onEscape;

  useEffect(() => {
    if (!active) return;
    const before = document.activeElement as HTMLElement | null;
    const card = box.current;
    if (card) (card.querySelector<HTMLElement>('[autofocus], [data-autofocus]') ?? focusableIn(card)[0])?.focus();

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        if (!escape.current) return;
        event.preventDefault();
        event.stopPropagation();
        escape.current();
        return;
      }
      if (event.key !== 'Tab' || !box.current) return;
      const all = focusableIn(box.current);
      if (all.length === 0) {
        event.preventDefault();
        return;
      }
      const current = document.activeElement;
      const outside = !box.current.contains(current);
      if (event.shiftKey && (outside || current === all[0])) {
        event.preventDefault();
        all[all.length - 1].focus();
      } else if (!event.shiftKey && (outside || current === all[all.length - 1])) {
        event.preventDefault();
        all[0].focus();
      }
    };
    // Capture on the document: the trap answers before any handler inside the page.
    document.addEventListener('keydown', onKeyDown, true);
    return () => {
      document.removeEventListener('keydown', onKeyDown, true);
      before?.focus?.();
    };
  }, [active]);

  return <div ref={box}>{children}</div>;
}
