// Page-wide tooltips that appear sooner than the system's. An element's `title` moves to
// `data-fast-title` while it is the anchor, so the system tooltip never shows on top; the text
// is set with textContent only.

const DELAY_MS = 300;
const GAP_PX = 6;
const MARGIN_PX = 8;
const SCROLL_QUIET_MS = 250;

export function installFastTooltip(doc: Document = document): () => void {
  const win = doc.defaultView!;
  const tip = doc.createElement('div');
  tip.setAttribute('role', 'tooltip');
  tip.className = 'fast-tooltip';
  tip.style.visibility = 'hidden';
  tip.hidden = true;
  doc.body.appendChild(tip);

  let anchor: HTMLElement | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let quietUntil = 0;

  const titled = (target: EventTarget | null): HTMLElement | null =>
    target instanceof win.Element ? (target.closest('[title], [data-fast-title]') as HTMLElement | null) : null;

  function hide() {
    clearTimeout(timer);
    tip.hidden = true;
    tip.style.visibility = 'hidden';
    if (anchor && !anchor.hasAttribute('title') && anchor.dataset.fastTitle)
      anchor.setAttribute('title', anchor.dataset.fastTitle);
    anchor = null;
  }

  function place(target: HTMLElement) {
    const box = target.getBoundingClientRect();
    tip.hidden = false;
    const size = tip.getBoundingClientRect();
    let top = box.bottom + GAP_PX;
    if (top + size.height > win.innerHeight - MARGIN_PX) top = Math.max(MARGIN_PX, box.top - GAP_PX - size.height);
    let left = box.left + box.width / 2 - size.width / 2;
    left = Math.min(Math.max(MARGIN_PX, left), win.innerWidth - MARGIN_PX - size.width);
    tip.style.top = `${top}px`;
    tip.style.left = `${Math.max(MARGIN_PX, left)}px`;
    tip.style.visibility = 'visible';
  }

  function hover(target: EventTarget | null) {
    if (Date.now() < quietUntil) return;
    const next = titled(target);
    if (next === anchor) return;
    hide();
    const text = next?.getAttribute('title') || next?.dataset.fastTitle || '';
    if (!next || text === '') return;
    next.dataset.fastTitle = text;
    next.removeAttribute('title');
    anchor = next;
    timer = setTimeout(() => {
      if (anchor !== next || !next.isConnected) return;
      tip.textContent = text;
      place(next);
    }, DELAY_MS);
  }

  const onOver = (e: MouseEvent) => hover(e.target);
  const onOut = (e: MouseEvent) => {
    if (anchor && !(e.relatedTarget instanceof win.Node && anchor.contains(e.relatedTarget))) hide();
  };
  const onMove = (e: MouseEvent) => {
    if (!anchor) {
      if (e.movementX !== 0 || e.movementY !== 0) hover(e.target);
      return;
    }
    const box = anchor.getBoundingClientRect();
    const outside = e.clientX < box.left || e.clientX > box.right || e.clientY < box.top || e.clientY > box.bottom;
    if (outside || !anchor.isConnected) hide();
  };
  const onScroll = () => {
    quietUntil = Date.now() + SCROLL_QUIET_MS;
    hide();
  };

  const listeners: [EventTarget, string, EventListener, boolean][] = [
    [doc, 'mouseover', onOver as EventListener, false],
    [doc, 'mouseout', onOut as EventListener, false],
    [doc, 'mousemove', onMove as EventListener, false],
    [doc.documentElement, 'mouseleave', hide, false],
    [doc, 'mousedown', hide, true],
    [doc, 'keydown', hide, true],
    [win, 'blur', hide, false],
    [win, 'scroll', onScroll, true],
    [win, 'wheel', onScroll, true],
  ];
  for (const [target, type, fn, capture] of listeners) target.addEventListener(type, fn, capture);
  return () => {
    hide();
    for (const [target, type, fn, capture] of listeners) target.removeEventListener(type, fn, capture);
    tip.remove();
  };
}
