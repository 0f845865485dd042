// A row of buttons of which one is chosen. The control measures the chosen button after each
// render and whenever anything in it changes size, and hands its box to the style sheet as
// variables, so one highlight can slide from choice to choice. A `multiple` control (several
// may be on) has no single highlight and measures nothing.

import type { ComponentChildren, JSX } from 'preact';
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';

const selectionVariables = ['--selection-x', '--selection-y', '--selection-width', '--selection-height'] as const;

const isSelected = (button: HTMLElement) =>
  button.classList.contains('active') ||
  button.classList.contains('selected') ||
  button.getAttribute('aria-pressed') === 'true' ||
  button.getAttribute('aria-selected') === 'true';

function clearSelection(control: HTMLElement): void {
  control.removeAttribute('data-sliding');
  for (const name of selectionVariables) control.style.removeProperty(name);
}

export function placeSelection(control: HTMLElement): void {
  const chosen = [...control.children].find((child): child is HTMLButtonElement => child instanceof HTMLButtonElement && isSelected(child));
  if (!chosen || chosen.offsetWidth <= 0) {
    clearSelection(control);
    return;
  }
  control.setAttribute('data-sliding', '');
  const box = [chosen.offsetLeft, chosen.offsetTop, chosen.offsetWidth, chosen.offsetHeight];
  selectionVariables.forEach((name, i) => control.style.setProperty(name, `${box[i]}px`));
}

export type SegmentedControlProps = Omit<JSX.HTMLAttributes<HTMLDivElement>, 'class' | 'className'> & {
  class?: string;
  multiple?: boolean;
  children?: ComponentChildren;
};

export function SegmentedControl({ class: extra, multiple = false, children, ...rest }: SegmentedControlProps) {
  const control = useRef<HTMLDivElement>(null);
  const observer = useRef<ResizeObserver | null>(null);

  // After every render: the chosen button may be a new element, so measure and watch afresh.
  useLayoutEffect(() => {
    const element = control.current;
    if (!element) return;
    if (multiple) {
      observer.current?.disconnect();
      clearSelection(element);
      return;
    }
    placeSelection(element);
    if (typeof ResizeObserver === 'undefined') return;
    observer.current ??= new ResizeObserver(() => control.current && placeSelection(control.current));
    observer.current.disconnect();
    observer.current.observe(element);
    for (const child of element.children) observer.current.observe(child);
  });
  useEffect(() => () => observer.current?.disconnect(), []);

  return (
    <div {...rest} ref={control} class={extra ? `segmented-control ${extra}` : 'segmented-control'}>
      {children}
    </div>
  );
}
