// One junk category: its tri-state checkbox, the collapse toggle and the first rows.

import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { Icon } from '../shared/theme/icons';
import { TriCheckbox } from '../shared/blocks/TriCheckbox';
import { JunkItemRows } from './JunkItemRows';
import { triState, type JunkCategory, type JunkItem, type Selection } from './junkModel';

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
          {/* The filter and sort apply before the cut, so the first rows are the first matches. */}
          <JunkItemRows
            label={category.label}
            items={shown}
            selection={selection}
            onSelect={props.onSelect}
            testId="junk-item"
            descriptionTip="path"
          />
        </>
      )}
    </section>
  );
}
