// The sort fields of a result list plus its filter box.

import type { ComponentChildren } from 'preact';
import { t } from '../i18n/i18n';
import { Icon } from '../theme/icons';
import { SegmentedControl } from '../blocks/SegmentedControl';
import type { SortState } from './sorting';

export interface SortControlField {
  key: string;
  label: string;
}

export function SortControls(props: {
  fields: readonly SortControlField[];
  state: SortState;
  showFilter?: boolean;
  filterPlaceholder?: string;
  disabled?: boolean;
  leading?: ComponentChildren;
}) {
  const { fields, state, showFilter = true, disabled } = props;
  const hasLeading = props.leading !== undefined && props.leading !== null;
  return (
    <div class={`sort-controls${hasLeading ? ' sort-controls-combined' : ''}`}>
      {props.leading}
      <span class="sort-label muted">{t('sort.sort', 'Sort')}</span>
      <SegmentedControl class="view-switcher" role="group">
        {fields.map((field) => {
          const active = field.key === state.activeKey;
          return (
            <button
              type="button"
              class={`button sort-field${active ? ' active' : ''}`}
              aria-pressed={active}
              disabled={disabled}
              title={active ? t('sort.activeTip', 'Sorted by {{label}} — click to flip', { label: field.label }) : t('sort.sortByTip', 'Sort by {{label}}', { label: field.label })}
              onClick={() => state.selectField(field.key)}
            >
              {field.label}
              {active && <span aria-hidden="true">{state.dir === 'asc' ? ' ▲' : ' ▼'}</span>}
            </button>
          );
        })}
      </SegmentedControl>
      {showFilter && (
        <div class="sort-filter-box">
          <Icon name="search" size={14} />
          <input
            type="search"
            class="sort-filter"
            placeholder={props.filterPlaceholder ?? t('sort.filterPlaceholder', 'Filter…')}
            aria-label={t('sort.filterAria', 'Filter list')}
            value={state.query}
            disabled={disabled}
            onInput={(event) => state.setQuery((event.currentTarget as HTMLInputElement).value)}
          />
          {state.query.trim() !== '' && (
            <button type="button" class="icon-button sort-clear" aria-label={t('sort.clearFilter', 'Clear filter')} disabled={disabled} onClick={() => state.setQuery('')}>
              ✕
            </button>
          )}
        </div>
      )}
    </div>
  );
}
