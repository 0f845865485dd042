// Keeps keyboard focus inside a modal while it is open and gives it back when it closes.
//
//   <FocusTrap onEscape={close} active={open}>{card}</FocusTrap>
//
// - Every trap of the page joins one stack (focus-trap's own): only the newest active trap
//   takes Tab, Shift+Tab and Escape; the ones beneath wait, and when the top one ends the focus
//   goes back to the element that had it when that trap began.
// - First focus: the element with `autofocus` or `data-autofocus`, else the first focusable
//   one, else the trap's own box.
// - `onEscape` (the latest one given) answers Escape while this trap is on top; without it
//   Escape does nothing here. `active` (default true) starts and ends the trap.
// Most dialogs want <Modal>, which draws the overlay around this.

import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { createFocusTrap } from 'focus-trap';

const autofocusTarget = (box: HTMLElement): HTMLElement | undefined =>
  box.querySelector<HTMLElement>('[autofocus], [data-autofocus]') ?? undefined;

export function FocusTrap({ children, onEscape, active = true }: { children: ComponentChildren; onEscape?: () => void; active?: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  // The latest handler, so a dialog that re-renders never leaves a stale one listening.
  const escape = useRef(onEscape);
  escape.current = onEscape;

  useEffect(() => {
    const element = box.current;
    if (!active || !element) return;
    const trap = createFocusTrap(element, {
      initialFocus: () => autofocusTarget(element),
      fallbackFocus: element,
      // The dialog decides what Escape means (a busy one ignores it); the trap itself never
      // ends on a key, only when the dialog goes away.
      escapeDeactivates: (event) => {
        if (escape.current) {
          event.preventDefault();
          escape.current();
        }
        return false;
      },
      // Clicks on the overlay reach the dialog, which decides whether they dismiss it.
      allowOutsideClick: true,
      // Preact runs effects after the event that opened the dialog has finished, so focus can
      // move at once; the same holds when the dialog unmounts.
      delayInitialFocus: false,
      delayReturnFocus: false,
      tabbableOptions: { displayCheck: 'full-native' },
    });
    trap.activate();
    return () => void trap.deactivate();
  }, [active]);

  return (
    <div ref={box} class="focus-trap" tabIndex={-1}>
      {children}
    </div>
  );
}
