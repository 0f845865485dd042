// The sort fields of a result list plus its filter box.

import type { SortState } from './sorting';

export function SortControls<F extends string>(props: {
  fields: ReadonlyArray<{ id: F; label: string }>;
  state: SortState<F>;
  onChoose: (field: F) => void;
  filter: string;
  onFilter: (text: string) => void;
  placeholder: string;
  disabled?: boolean;
}) {
  return (
    <div class="sort-controls">
      {props.fields.map((field) => (
        <button
          type="button"
          class={`button sort-field${props.state.field === field.id ? ' active' : ''}`}
          aria-pressed={props.state.field === field.id}
          disabled={props.disabled}
          onClick={() => props.onChoose(field.id)}
        >
          {field.label}
          {props.state.field === field.id && <span aria-hidden="true">{props.state.direction === 'asc' ? ' ↑' : ' ↓'}</span>}
        </button>
      ))}
      <input
        type="search"
        class="sort-filter"
        placeholder={props.placeholder}
        value={props.filter}
        disabled={props.disabled}
        onInput={(event) => props.onFilter((event.currentTarget as HTMLInputElement).value)}
      />
    </div>
  );
}
