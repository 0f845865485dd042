// The files of one group of copies (Duplicates, Similar Media): the first few as they are, and
// after "Show All" every one through the windowed list, so a group of thousands of copies costs
// what a screenful does. Rows are one line of `rowHeight` pixels.

import type { ComponentChild } from 'preact';
import { WindowedList } from './WindowedList';

// An expanded group shows this many rows at a time and scrolls inside itself.
const EXPANDED_VISIBLE_ROWS = 12;

export interface GroupRowsProps<T> {
  items: readonly T[]; // the rows to show: the collapsed few, or every one once expanded
  expanded: boolean;
  rowHeight: number;
  renderRow: (item: T, index: number) => ComponentChild;
  rowKey: (item: T) => string;
  class: string;
  label?: string;
}

export function GroupRows<T>({ items, expanded, rowHeight, renderRow, rowKey, class: className, label }: GroupRowsProps<T>) {
  if (expanded)
    return <WindowedList items={items} rowHeight={rowHeight} maxHeight={rowHeight * EXPANDED_VISIBLE_ROWS} renderRow={renderRow} rowKey={rowKey} class={className} label={label} />;
  return (
    <div class={className} role="list" aria-label={label}>
      {items.map((item, index) => (
        <div key={rowKey(item)} role="listitem" style={{ height: `${rowHeight}px` }}>
          {renderRow(item, index)}
        </div>
      ))}
    </div>
  );
}
