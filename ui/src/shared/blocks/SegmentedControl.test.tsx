import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { SegmentedControl } from './SegmentedControl';

const host = document.createElement('div');
document.body.appendChild(host);
afterEach(() => act(() => render(null, host)));

// The test page lays nothing out, so each button states its own box in data attributes.
const boxProperties = { offsetLeft: 'x', offsetTop: 'y', offsetWidth: 'w', offsetHeight: 'h' } as const;
const saved = new Map<string, PropertyDescriptor | undefined>();
beforeAll(() => {
  for (const [property, key] of Object.entries(boxProperties)) {
    saved.set(property, Object.getOwnPropertyDescriptor(HTMLElement.prototype, property));
    Object.defineProperty(HTMLElement.prototype, property, {
      configurable: true,
      get(this: HTMLElement) {
        return Number(this.dataset[key] ?? 0);
      },
    });
  }
});
afterAll(() => {
  for (const [property, descriptor] of saved) if (descriptor) Object.defineProperty(HTMLElement.prototype, property, descriptor);
});

const choices = [
  { id: 'day', x: 2 },
  { id: 'week', x: 60 },
  { id: 'month', x: 130 },
];

// Keys that change with the selection make the chosen button a new element on every change.
function Control({ chosen, multiple = false }: { chosen: string; multiple?: boolean }) {
  return (
    <SegmentedControl multiple={multiple} class="range" role="group" aria-label="Range">
      {choices.map((choice) => (
        <button key={`${choice.id}-${choice.id === chosen}`} type="button" class={choice.id === chosen ? 'active' : ''} data-x={choice.x} data-y={2} data-w={50} data-h={24}>
          {choice.id}
        </button>
      ))}
    </SegmentedControl>
  );
}

const control = () => host.querySelector<HTMLElement>('.segmented-control')!;
const selection = () => ['--selection-x', '--selection-y', '--selection-width', '--selection-height'].map((name) => control().style.getPropertyValue(name));

describe('SegmentedControl', () => {
  it('moves the highlight when the selected button is replaced by another', () => {
    act(() => render(<Control chosen="day" />, host));
    expect(control().hasAttribute('data-sliding')).toBe(true);
    expect(selection()).toEqual(['2px', '2px', '50px', '24px']);
    act(() => render(<Control chosen="month" />, host));
    expect(selection()).toEqual(['130px', '2px', '50px', '24px']);
    expect(control().className).toBe('segmented-control range');
    expect(control().getAttribute('aria-label')).toBe('Range');
  });

  it('drops the highlight when nothing is selected', () => {
    act(() => render(<Control chosen="week" />, host));
    act(() => render(<Control chosen="none" />, host));
    expect(control().hasAttribute('data-sliding')).toBe(false);
    expect(selection()).toEqual(['', '', '', '']);
  });

  it('sets no selection variables on a multiple control', () => {
    act(() => render(<Control chosen="week" multiple />, host));
    expect(control().hasAttribute('data-sliding')).toBe(false);
    expect(selection()).toEqual(['', '', '', '']);
  });
});
