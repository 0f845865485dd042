// One developer category: its tri-state checkbox, the toggle with its colour, and when open its
// rows, five before "Show All".

import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { Icon } from '../shared/theme/icons';
import { SafetyTips } from '../shared/blocks/safetyTips';
import { TriCheckbox } from '../shared/blocks/TriCheckbox';
import { collapsibleList } from '../shared/lists/collapsibleList';
import { ShowAllButton } from '../shared/lists/ShowAllButton';
import { WindowedList } from '../shared/lists/WindowedList';
import { triState, type JunkCategory, type JunkItem, type Selection } from '../junk/junkModel';

const COLLAPSED_ROWS = 5;
const ROW_HEIGHT = 32;
const MAX_VISIBLE_ROWS = 12;

export function DevJunkCategoryCard(props: {
  category: JunkCategory;
  colour: string;
  selection: Selection;
  expanded: boolean;
  busy: boolean;
  onToggleExpanded: () => void;
  onSelect: (items: JunkItem[], on: boolean) => void;
}) {
  const { category, selection, expanded, busy } = props;
  const state = triState(category.items, selection);
  const rows = collapsibleList(category.items, COLLAPSED_ROWS);
  const count = category.items.length;
  return (
    <section class="card junk-category devjunk-category" data-category={category.id}>
      <div class="junk-category-head">
        <TriCheckbox
          state={state}
          aria-label={t('devjunk.selectAllIn', 'Select all in {{label}}', { label: category.label })}
          disabled={busy}
          onChange={() => props.onSelect(category.items, state !== 'all')}
        />
        <button type="button" class="devjunk-toggle" aria-expanded={expanded} onClick={props.onToggleExpanded}>
          <Icon name="chevron" style={{ transform: expanded ? 'rotate(90deg)' : 'none' }} />
          <span class="devjunk-dot" style={{ background: props.colour }} aria-hidden="true" />
          <strong class="category-label">{category.label}</strong>
          <span class="muted">{t('junk.nounItems', count === 1 ? '{{count}} item' : '{{count}} items', { count })}</span>
        </button>
        <span class="category-size">{formatBytes(category.total_size)}</span>
      </div>
      <p class="muted category-description">{category.description}</p>
      {expanded && (
        <>
          <WindowedList
            class="junk-items"
            label={category.label}
            items={rows.shown}
            rowHeight={ROW_HEIGHT}
            maxHeight={ROW_HEIGHT * MAX_VISIBLE_ROWS}
            rowKey={(item) => item.path}
            renderRow={(item) => (
              <div class="junk-item devjunk-item" data-testid="devjunk-item" data-path={item.path}>
                <label>
                  <input
                    type="checkbox"
                    checked={selection[item.path] === true}
                    disabled={busy}
                    onChange={() => props.onSelect([item], selection[item.path] !== true)}
                  />
                  <span class="item-name" title={item.path}>
                    {item.name}
                  </span>
                </label>
                <span class={`badge ${item.safe_default ? 'badge-safe' : 'badge-review'}`} title={item.safe_default ? SafetyTips.safe : SafetyTips.review}>
                  {item.safe_default ? t('devjunk.safe', 'Safe') : t('devjunk.review', 'Review')}
                </span>
                <span class="muted item-description" title={item.description}>
                  {item.description}
                </span>
                <span class="item-size">{formatBytes(item.size)}</span>
              </div>
            )}
          />
          {rows.collapsible && (
            <ShowAllButton expanded={rows.expanded} hiddenCount={rows.hiddenCount} totalCount={count} onToggle={rows.toggle} dock={false} />
          )}
        </>
      )}
    </section>
  );
}
