// A two-digit field with up and down buttons for an hour or a minute; every change wraps around.

import { t } from '../shared/i18n/i18n';

// `value` moved by `step`, wrapping modulo max + 1.
export const wrapped = (value: number, step: number, max: number): number => (((value + step) % (max + 1)) + max + 1) % (max + 1);

// What typing leaves: digits only, empty is 0, anything larger wraps modulo max + 1.
export function typedValue(text: string, max: number): number {
  const digits = text.replace(/\D/g, '');
  return digits === '' ? 0 : Number(digits) % (max + 1);
}

export interface TimeStepperProps {
  label: string;
  value: number;
  max: number;
  onChange: (value: number) => void;
}

export function TimeStepper({ label, value, max, onChange }: TimeStepperProps) {
  const step = (by: number) => onChange(wrapped(value, by, max));
  return (
    <span class="time-stepper">
      <input
        type="text"
        inputMode="numeric"
        aria-label={label}
        value={String(value).padStart(2, '0')}
        onInput={(event) => {
          const next = typedValue(event.currentTarget.value, max);
          event.currentTarget.value = String(next).padStart(2, '0');
          onChange(next);
        }}
        onKeyDown={(event) => {
          if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
            event.preventDefault();
            step(event.key === 'ArrowUp' ? 1 : -1);
          }
        }}
        onWheel={(event) => {
          if (document.activeElement !== event.currentTarget) return;
          event.preventDefault();
          step(event.deltaY < 0 ? 1 : -1);
        }}
      />
      <span class="time-stepper-buttons">
        <button type="button" class="icon-button" aria-label={t('settings.scheduling.increase', 'Increase ') + label} onClick={() => step(1)}>
          ▲
        </button>
        <button type="button" class="icon-button" aria-label={t('settings.scheduling.decrease', 'Decrease ') + label} onClick={() => step(-1)}>
          ▼
        </button>
      </span>
    </span>
  );
}
