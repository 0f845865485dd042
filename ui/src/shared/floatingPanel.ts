// A floating panel (menu, popover) anchored to its toggle button: open state, and closing on a
// mouse press outside the anchor or on Escape. The anchor holds the toggle button too, so
// pressing the button toggles instead of closing and reopening.

import type { RefObject } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

function useDismiss(open: boolean, root: RefObject<HTMLElement>, close: () => void): void {
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    document.addEventListener('mousedown', onPress);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPress);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);
}

export interface FloatingPanel {
  open: boolean;
  toggle: () => void;
  close: () => void;
  anchor: RefObject<HTMLDivElement>;
}

export function useFloatingPanel(): FloatingPanel {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLDivElement>(null);
  const close = () => setOpen(false);
  useDismiss(open, anchor, close);
  return { open, toggle: () => setOpen(!open), close, anchor };
}
