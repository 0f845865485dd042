// Keeps a scan intro's content vertically centred in the workspace that encloses it. The intro
// is laid out from the top and given a top padding, so growing content (progress rows, more
// cards) pushes downwards instead of jumping; only the first row of cards counts, so a long
// grid hangs below the centre rather than pushing the hero off the top.

const MIN_PADDING_PX = 24;

export function introTopPadding(workspace: DOMRect, introTop: number, countedHeight: number): number {
  return Math.max(MIN_PADDING_PX, Math.round(workspace.top + (workspace.height - countedHeight) / 2 - introTop));
}

function countedHeight(intro: HTMLElement): number {
  const inner = intro.querySelector<HTMLElement>('.scan-intro-inner');
  if (!inner) return 0;
  const grid = inner.querySelector<HTMLElement>('.scan-preview-grid');
  const firstCard = grid?.firstElementChild;
  const beyondFirstRow = grid && firstCard ? grid.getBoundingClientRect().height - firstCard.getBoundingClientRect().height : 0;
  return inner.getBoundingClientRect().height - beyondFirstRow;
}

function place(intro: HTMLElement, workspace: HTMLElement): void {
  const padding = introTopPadding(workspace.getBoundingClientRect(), intro.getBoundingClientRect().top, countedHeight(intro));
  intro.style.paddingTop = `${padding}px`;
}

// Places the intro now and again, at most once per animation frame, whenever the workspace or
// the intro changes size. Returns the clean-up; an intro outside any workspace is left alone.
export function centreInWorkspace(intro: HTMLElement): (() => void) | undefined {
  const workspace = intro.closest<HTMLElement>('.workspace');
  if (!workspace) return undefined;
  place(intro, workspace);
  if (typeof ResizeObserver === 'undefined') return undefined;
  let frame = 0;
  const observer = new ResizeObserver(() => {
    if (frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      place(intro, workspace);
    });
  });
  observer.observe(workspace);
  observer.observe(intro);
  return () => {
    observer.disconnect();
    if (frame) cancelAnimationFrame(frame);
  };
}
