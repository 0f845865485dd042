// The overlay every dialog of the page is shown in; all open modals form one stack.
//
//   <Modal onDismiss={cancel}>
//     <div class="modal-card" role="dialog" aria-modal="true" aria-labelledby="…">…</div>
//   </Modal>
//
// - The newest modal is drawn above the others and alone takes keys and focus (FocusTrap);
//   closing it hands both back to the modal beneath, or to the page.
// - `onDismiss`: called for Escape and for a click on the overlay itself. Leave it out for a
//   modal that must be answered by one of its buttons; a busy dialog passes a handler that
//   does nothing. `dismissOnOverlay={false}` keeps Escape but ignores overlay clicks.
// - `overlayClass` replaces the overlay's class (default "modal-overlay"); the card carries
//   its own role, label and `data-autofocus` button.

import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { FocusTrap } from './FocusTrap';

// Above the page's own floating layers (menus, tooltips, the cleanup list).
const BASE_LAYER = 150;

// Open overlays, oldest first; each one's z-index is its place in this list.
const openOverlays: HTMLElement[] = [];

function restack(): void {
  openOverlays.forEach((overlay, index) => (overlay.style.zIndex = String(BASE_LAYER + index)));
}

export interface ModalProps {
  children: ComponentChildren;
  onDismiss?: () => void;
  dismissOnOverlay?: boolean;
  overlayClass?: string;
}

export function Modal({ children, onDismiss, dismissOnOverlay = true, overlayClass = 'modal-overlay' }: ModalProps) {
  const overlay = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const element = overlay.current;
    if (!element) return;
    openOverlays.push(element);
    restack();
    return () => {
      openOverlays.splice(openOverlays.indexOf(element), 1);
      restack();
    };
  }, []);
  return (
    <div ref={overlay} class={overlayClass} onClick={(event) => dismissOnOverlay && event.target === event.currentTarget && onDismiss?.()}>
      <FocusTrap onEscape={onDismiss}>{children}</FocusTrap>
    </div>
  );
}
