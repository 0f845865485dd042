// "Show All …" for a collapsed list, drawn in place or in the page's dock.

import { createPortal } from 'preact/compat';
import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../i18n/i18n';
import { claimDock, currentDockOwner, dockElement, registerDocked, sameView, setDockedVisible, unregisterDocked } from './showAllDock';

export function ShowAllButton(props: { expanded: boolean; hiddenCount: number; totalCount: number; noun?: string; onToggle: () => void; dock?: boolean }) {
  const { dock = true } = props;
  const marker = useRef<HTMLSpanElement>(null);
  const [id, setId] = useState<number | null>(null);
  const target = dockElement.value;

  // Docked only into a dock of the button's own view; otherwise drawn in place.
  useEffect(() => {
    const place = marker.current?.parentElement;
    if (!dock || !target || !place || !sameView(place, target)) return;
    const mine = registerDocked(place);
    setId(mine);
    let observer: IntersectionObserver | null = null;
    if (typeof IntersectionObserver !== 'undefined') {
      observer = new IntersectionObserver((seen) => seen.forEach((entry) => setDockedVisible(mine, entry.isIntersecting)));
      observer.observe(place);
    }
    return () => {
      observer?.disconnect();
      unregisterDocked(mine);
      setId(null);
    };
  }, [dock, target]);

  const button = (
    <button type="button" class="button dup-showmore" aria-expanded={props.expanded} onClick={props.onToggle}>
      {props.expanded
        ? t('gate.showLess', 'Show Less')
        : t('gate.showAll', 'Show All {{total}} {{noun}} ({{hidden}} more)', { total: props.totalCount, noun: props.noun ?? t('gate.itemsNoun', 'items'), hidden: props.hiddenCount })}
    </button>
  );
  return (
    <>
      <span ref={marker} hidden />
      {id === null ? button : currentDockOwner() === id && target && createPortal(button, target)}
    </>
  );
}

// Makes itself the page's dock whenever it is shown: a view stays mounted while hidden (the
// window's panes carry `hidden`), and the dock of the view on screen must win over one mounted
// later in a hidden view. Showing or hiding the view resizes what holds the dock, which is when it
// looks again.
export function ShowAllDock() {
  const element = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const dock = element.current;
    const around = dock?.parentElement;
    if (!dock || !around) return;
    let release: (() => void) | null = null;
    const update = () => {
      const shown = dock.closest('[hidden]') === null;
      if (shown && !release) release = claimDock(dock);
      else if (!shown && release) {
        release();
        release = null;
      }
    };
    update();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(update);
    observer?.observe(around);
    return () => {
      observer?.disconnect();
      release?.();
    };
  }, []);
  return <div ref={element} class="showmore-dock" />;
}
