// Which rows of a long list are on screen, so the list renders only those (plus a small margin)
// and a result of 100,000 rows scrolls as smoothly as one of ten.

export interface RowWindow {
  start: number; // first rendered row
  end: number; // one past the last rendered row
}

export function visibleRows(total: number, rowHeight: number, scrollTop: number, viewportHeight: number, overscan = 4): RowWindow {
  if (total <= 0 || rowHeight <= 0) return { start: 0, end: 0 };
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const shown = Math.ceil(Math.max(0, viewportHeight) / rowHeight) + 1;
  const start = Math.min(total, Math.max(0, first - overscan));
  const end = Math.min(total, first + shown + overscan);
  return { start, end };
}
