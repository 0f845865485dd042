// A list of fixed-height rows that puts only the rows in view (and a few around them) in the
// page, so a list of 100,000 rows costs what one of thirty does. Every list that can hold
// thousands of rows draws them through this, including a collapsible list once "Show All"
// expanded it.
//
//   <WindowedList items={rows} rowHeight={32} maxHeight={420} rowKey={(row) => row.path}
//     renderRow={(row, index) => <div class="my-row">…</div>} class="my-list" label="Files" />
//
// - The list is as tall as its rows up to `maxHeight`, then scrolls inside itself.
// - A row must fit `rowHeight` (keep it to one line; clip long text and give it a tooltip).
// - Each row carries its position and the list's length for assistive technology, and the
//   row holding the focus stays in the page while it scrolls out of view, so the keyboard
//   never loses its place.

import type { ComponentChild } from 'preact';
import { useLayoutEffect, useState } from 'preact/hooks';
import { visibleRows } from './windowing';

export interface WindowedListProps<T> {
  items: readonly T[];
  rowHeight: number; // CSS pixels, the same for every row
  maxHeight: number; // CSS pixels
  renderRow: (item: T, index: number) => ComponentChild;
  rowKey: (item: T, index: number) => string | number;
  class?: string;
  label?: string;
}

export function WindowedList<T>({ items, rowHeight, maxHeight, renderRow, rowKey, class: className, label }: WindowedListProps<T>) {
  const [scrollTop, setScrollTop] = useState(0);
  const [focused, setFocused] = useState<number | null>(null);
  const total = items.length;
  const height = Math.min(total * rowHeight, maxHeight);
  // A shorter list may leave the old offset past its end.
  useLayoutEffect(() => {
    const max = Math.max(0, total * rowHeight - height);
    if (scrollTop > max) setScrollTop(max);
  }, [total, rowHeight, height]);

  const { start, end } = visibleRows(total, rowHeight, scrollTop, height);
  const indexes: number[] = [];
  if (focused !== null && focused < total && (focused < start || focused >= end)) indexes.push(focused);
  for (let i = start; i < end; i += 1) indexes.push(i);

  const rowAt = (target: EventTarget | null): number | null => {
    const row = target instanceof Element ? target.closest<HTMLElement>('[data-row]') : null;
    return row ? Number(row.dataset.row) : null;
  };
  return (
    <div
      class={`windowed-list ${className ?? ''}`}
      role="list"
      aria-label={label}
      style={{ height: `${height}px`, overflowY: 'auto', position: 'relative' }}
      onScroll={(event) => setScrollTop((event.currentTarget as HTMLDivElement).scrollTop)}
      onFocusIn={(event) => setFocused(rowAt(event.target))}
      onFocusOut={(event) => {
        const next = event.relatedTarget;
        if (!(next instanceof Node && (event.currentTarget as HTMLElement).contains(next))) setFocused(null);
      }}
    >
      <div style={{ height: `${total * rowHeight}px`, position: 'relative' }}>
        {indexes.map((i) => (
          <div
            key={rowKey(items[i], i)}
            class="windowed-row"
            role="listitem"
            aria-posinset={i + 1}
            aria-setsize={total}
            data-row={i}
            style={{ position: 'absolute', top: `${i * rowHeight}px`, height: `${rowHeight}px`, left: 0, right: 0 }}
          >
            {renderRow(items[i], i)}
          </div>
        ))}
      </div>
    </div>
  );
}
