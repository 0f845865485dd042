// One junk category: its tri-state checkbox, the collapse toggle and the first rows.

import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { Icon } from '../shared/theme/icons';
import { SafetyTips } from '../shared/blocks/safetyTips';
import { TriCheckbox } from '../shared/blocks/TriCheckbox';
import { collapsibleList } from '../shared/lists/collapsibleList';
import { ShowAllButton } from '../shared/lists/ShowAllButton';
import { WindowedList } from '../shared/lists/WindowedList';
import { triState, type JunkCategory, type JunkItem, type Selection } from './junkModel';

const COLLAPSED_ROWS = 5;
const ROW_HEIGHT = 32;
// Past this many rows an expanded category scrolls inside its card.
const MAX_VISIBLE_ROWS = 12;

export function JunkCategoryCard(props: {
  category: JunkCategory;
  shown: JunkItem[];
  selection: Selection;
  expanded: boolean;
  onToggleExpanded: () => void;
  onSelect: (items: JunkItem[], on: boolean) => void;
}) {
  const { category, shown, selection, expanded } = props;
  const state = triState(category.items, selection);
  // The filter and sort apply before the cut, so the first rows are the first matches.
  const rows = collapsibleList(shown, COLLAPSED_ROWS);
  return (
    <section class="card junk-category" data-category={category.id}>
      <div class="junk-category-head">
        <TriCheckbox
          state={state}
          aria-label={t('junk.selectAllIn', 'Select all in {{label}}', { label: category.label })}
          disabled={category.items.length === 0}
          onChange={() => props.onSelect(category.items, state !== 'all')}
        />
        <button
          type="button"
          class="icon-button category-toggle"
          aria-expanded={expanded}
          aria-label={t('junk.toggleCategory', 'Show or hide the items of {{label}}', { label: category.label })}
          onClick={props.onToggleExpanded}
        >
          <Icon name="chevron" style={{ transform: expanded ? 'rotate(90deg)' : 'none' }} />
        </button>
        <strong class="category-label">{category.label}</strong>
        <span class="muted">{t('junk.nounItems', category.items.length === 1 ? '{{count}} item' : '{{count}} items', { count: category.items.length })}</span>
        <span class="category-size">{formatBytes(category.total_size)}</span>
      </div>
      <p class="muted category-description">{category.description}</p>
      {expanded && category.items.length > 0 && (
        <>
          {shown.length === 0 && <p class="muted">{t('junk.noItemsMatchFilter', 'No items match the current filter.')}</p>}
          <WindowedList
            class="junk-items"
            label={category.label}
            items={rows.shown}
            rowHeight={ROW_HEIGHT}
            maxHeight={ROW_HEIGHT * MAX_VISIBLE_ROWS}
            rowKey={(item) => item.path}
            renderRow={(item) => (
              <div class="junk-item" data-testid="junk-item" data-path={item.path}>
                <label>
                  <input type="checkbox" checked={selection[item.path] === true} onChange={() => props.onSelect([item], selection[item.path] !== true)} />
                  <span class="item-name" title={item.path}>
                    {item.name}
                  </span>
                </label>
                <span class={`badge ${item.safe_default ? 'badge-safe' : 'badge-review'}`} title={item.safe_default ? SafetyTips.safe : SafetyTips.review}>
                  {item.safe_default ? t('junk.safe', 'Safe') : t('junk.review', 'Review')}
                </span>
                {item.running && (
                  <span class="badge badge-running" title={t('junk.runningTip', 'This app is open. Its caches are left unselected; quit it first for a complete clean.')}>
                    {t('junk.appRunning', 'App is running')}
                  </span>
                )}
                <span class="muted item-description" title={item.path}>
                  {item.description}
                </span>
                <span class="item-size">{formatBytes(item.size)}</span>
              </div>
            )}
          />
          {rows.collapsible && (
            <ShowAllButton expanded={rows.expanded} hiddenCount={rows.hiddenCount} totalCount={shown.length} onToggle={rows.toggle} dock={false} />
          )}
        </>
      )}
    </section>
  );
}
