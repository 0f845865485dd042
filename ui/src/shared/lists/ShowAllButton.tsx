// "Show All …" for a collapsed list, drawn in place or in the page's dock.

import { createPortal } from 'preact/compat';
import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../i18n/i18n';
import { claimDock, currentDockOwner, dockElement, registerDocked, setDockedVisible, unregisterDocked } from './showAllDock';

export function ShowAllButton(props: { expanded: boolean; hiddenCount: number; totalCount: number; noun?: string; onToggle: () => void; dock?: boolean }) {
  const { dock = true } = props;
  const marker = useRef<HTMLSpanElement>(null);
  const [id, setId] = useState<number | null>(null);
  const target = dockElement.value;
  const docked = dock && target !== null;

  useEffect(() => {
    if (!docked) return;
    const mine = registerDocked();
    setId(mine);
    const place = marker.current?.parentElement;
    let observer: IntersectionObserver | null = null;
    if (place && typeof IntersectionObserver !== 'undefined') {
      observer = new IntersectionObserver((seen) => seen.forEach((entry) => setDockedVisible(mine, entry.isIntersecting)));
      observer.observe(place);
    }
    return () => {
      observer?.disconnect();
      unregisterDocked(mine);
      setId(null);
    };
  }, [docked]);

  const button = (
    <button type="button" class="button dup-showmore" aria-expanded={props.expanded} onClick={props.onToggle}>
      {props.expanded
        ? t('gate.showLess', 'Show Less')
        : t('gate.showAll', 'Show All {{total}} {{noun}} ({{hidden}} more)', { total: props.totalCount, noun: props.noun ?? t('gate.itemsNoun', 'items'), hidden: props.hiddenCount })}
    </button>
  );
  if (!docked) return button;
  return (
    <>
      <span ref={marker} hidden />
      {id !== null && currentDockOwner() === id && target && createPortal(button, target)}
    </>
  );
}

export function ShowAllDock() {
  const element = useRef<HTMLDivElement>(null);
  useEffect(() => (element.current ? claimDock(element.current) : undefined), []);
  return <div ref={element} class="showmore-dock" />;
}
