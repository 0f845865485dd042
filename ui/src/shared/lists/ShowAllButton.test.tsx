import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { ShowAllButton, ShowAllDock } from './ShowAllButton';

// Stands in for the browser's observer: the test says which observed places are on screen.
const observers: Array<{ target: Element | null; callback: IntersectionObserverCallback }> = [];
class FakeObserver {
  private readonly entry: { target: Element | null; callback: IntersectionObserverCallback };
  constructor(callback: IntersectionObserverCallback) {
    this.entry = { target: null, callback };
    observers.push(this.entry);
  }
  observe(target: Element) {
    this.entry.target = target;
  }
  disconnect() {
    observers.splice(observers.indexOf(this.entry), 1);
  }
}
function scrollIntoView(place: Element, visible: boolean) {
  for (const o of observers.filter((x) => x.target === place))
    o.callback([{ target: place, isIntersecting: visible } as IntersectionObserverEntry], o as unknown as IntersectionObserver);
}

const host = document.createElement('div');
beforeEach(() => vi.stubGlobal('IntersectionObserver', FakeObserver));
afterEach(() => {
  act(() => render(null, host));
  vi.unstubAllGlobals();
});

function Page() {
  return (
    <>
      <section id="first">
        <ShowAllButton expanded={false} hiddenCount={3} totalCount={23} noun="files" onToggle={() => {}} />
      </section>
      <section id="second">
        <ShowAllButton expanded={false} hiddenCount={1} totalCount={21} onToggle={() => {}} />
      </section>
      <ShowAllDock />
    </>
  );
}

it('draws the button of the list in view inside the dock, the first one when none is', async () => {
  await act(async () => render(<Page />, host));
  await act(async () => {});
  const docked = () => [...host.querySelectorAll('.showmore-dock .dup-showmore')].map((b) => b.textContent);
  expect(docked()).toEqual(['Show All 23 files (3 more)']);
  expect(host.querySelectorAll('section .dup-showmore')).toHaveLength(0);
  await act(async () => scrollIntoView(host.querySelector('#second')!, true));
  expect(docked()).toEqual(['Show All 21 items (1 more)']);
});
