// How many rows of a list fit above the footer, so a collapsed result list fills the screen
// exactly; re-measured whenever the container or its first row changes size.

import { useEffect, useRef, useState } from 'preact/hooks';

const FALLBACK_BUTTON_HEIGHT = 34;

export interface RowMeasure {
  containerHeight: number; // inner height of the scroll container
  rowTop: number; // first row's top below the container's top, plus the scroll offset
  rowHeight: number;
  buttonHeight: number | null; // the show-all button inside the container, if any
}

export function fitRowLimit(measure: RowMeasure, min: number, reserveRows: number, previous: number): number {
  const { containerHeight, rowHeight } = measure;
  if (containerHeight <= 0 || rowHeight <= 0) return previous;
  const button = measure.buttonHeight ?? FALLBACK_BUTTON_HEIGHT;
  const fit = Math.ceil((containerHeight - measure.rowTop - button) / rowHeight) - Math.max(0, reserveRows - 3);
  return Math.max(min, fit);
}

function measure(container: HTMLElement, row: HTMLElement): RowMeasure {
  const box = container.getBoundingClientRect();
  const rowBox = row.getBoundingClientRect();
  const button = container.querySelector<HTMLElement>('.dup-showmore');
  return {
    containerHeight: container.clientHeight,
    rowTop: rowBox.top - box.top + container.scrollTop,
    rowHeight: rowBox.height,
    buttonHeight: button ? button.getBoundingClientRect().height : null,
  };
}

// Hook: references for the scroll container and the first row, and the fitting limit.
export function fittingRowCount(rowCount: number, options: { min?: number; reserveRows?: number; remeasureKey?: unknown } = {}) {
  const { min = 5, reserveRows = 3, remeasureKey } = options;
  const containerRef = useRef<HTMLElement>(null);
  const firstRowRef = useRef<HTMLElement>(null);
  const [limit, setLimit] = useState(() => Math.max(min, rowCount));

  useEffect(() => {
    const remeasure = () => {
      const container = containerRef.current;
      const row = firstRowRef.current;
      if (container && row) setLimit((old) => fitRowLimit(measure(container, row), min, reserveRows, old));
    };
    remeasure();
    const frame = requestAnimationFrame(remeasure);
    let observer: ResizeObserver | null = null;
    if (typeof ResizeObserver !== 'undefined') {
      observer = new ResizeObserver(remeasure);
      if (containerRef.current) observer.observe(containerRef.current);
      if (firstRowRef.current) observer.observe(firstRowRef.current);
    } else window.addEventListener('resize', remeasure);
    return () => {
      cancelAnimationFrame(frame);
      observer?.disconnect();
      window.removeEventListener('resize', remeasure);
    };
  }, [rowCount, remeasureKey, min, reserveRows]);

  return { containerRef, firstRowRef, limit };
}
