// One developer category: its tri-state checkbox, the toggle with its colour, and when open its
// rows.

import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { Icon } from '../shared/theme/icons';
import { TriCheckbox } from '../shared/blocks/TriCheckbox';
import { JunkItemRows } from '../junk/JunkItemRows';
import { triState, type JunkCategory, type JunkItem, type Selection } from '../junk/junkModel';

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
        <JunkItemRows
          label={category.label}
          items={category.items}
          selection={selection}
          onSelect={props.onSelect}
          disabled={busy}
          rowClass="devjunk-item"
          testId="devjunk-item"
          descriptionTip="description"
        />
      )}
    </section>
  );
}
