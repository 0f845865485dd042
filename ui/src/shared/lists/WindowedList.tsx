// A fixed-row-height list that puts only the visible rows in the DOM.

import type { ComponentChild } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { visibleRows } from './windowing';

export interface WindowedListProps<T> {
  items: readonly T[];
  rowHeight: number;
  height: number; // the viewport's height in CSS pixels
  renderRow: (item: T, index: number) => ComponentChild;
  rowKey: (item: T, index: number) => string | number;
  class?: string;
}

export function WindowedList<T>({ items, rowHeight, height, renderRow, rowKey, class: className }: WindowedListProps<T>) {
  const [scrollTop, setScrollTop] = useState(0);
  const viewport = useRef<HTMLDivElement>(null);
  // A shorter list may leave the old offset past its end.
  useLayoutEffect(() => {
    const max = Math.max(0, items.length * rowHeight - height);
    if (scrollTop > max) setScrollTop(max);
  }, [items.length, rowHeight, height]);
  const { start, end } = visibleRows(items.length, rowHeight, scrollTop, height);
  const rows: ComponentChild[] = [];
  for (let i = start; i < end; i += 1)
    rows.push(
      <div key={rowKey(items[i], i)} class="windowed-row" role="listitem" style={{ position: 'absolute', top: `${i * rowHeight}px`, height: `${rowHeight}px`, left: 0, right: 0 }}>
        {renderRow(items[i], i)}
      </div>,
    );
  return (
    <div
      ref={viewport}
      class={`windowed-list ${className ?? ''}`}
      role="list"
      style={{ height: `${height}px`, overflowY: 'auto', position: 'relative' }}
      onScroll={(event) => setScrollTop((event.currentTarget as HTMLDivElement).scrollTop)}
    >
      <div style={{ height: `${items.length * rowHeight}px`, position: 'relative' }}>{rows}</div>
    </div>
  );
}
