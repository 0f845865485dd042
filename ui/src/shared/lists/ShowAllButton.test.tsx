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

// Stands in for the browser's resize observer: the test says when shown or hidden panes resized.
const resized: Array<() => void> = [];
class FakeResizeObserver {
  private readonly callback: () => void;
  constructor(callback: () => void) {
    this.callback = callback;
  }
  observe() {
    resized.push(this.callback);
  }
  disconnect() {
    resized.splice(resized.indexOf(this.callback), 1);
  }
}

const host = document.createElement('div');
beforeEach(() => {
  vi.stubGlobal('IntersectionObserver', FakeObserver);
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
});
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

// Two views of the window, each with a list and a dock, one of them hidden as the window hides them.
function Window({ shown }: { shown: 'large' | 'insights' }) {
  return (
    <>
      <section data-pane="insights" hidden={shown !== 'insights'}>
        <ShowAllButton expanded={false} hiddenCount={5} totalCount={30} noun="stale files" onToggle={() => {}} />
        <ShowAllDock />
      </section>
      <section data-pane="large" hidden={shown !== 'large'}>
        <ShowAllButton expanded={false} hiddenCount={2} totalCount={12} noun="files" onToggle={() => {}} />
        <ShowAllDock />
      </section>
    </>
  );
}

it("docks a view's button only in the dock of that view, the one shown winning", async () => {
  document.body.appendChild(host);
  const dockOf = (pane: string) => [...host.querySelectorAll(`[data-pane=${pane}] .showmore-dock .dup-showmore`)].map((b) => b.textContent);
  await act(async () => render(<Window shown="insights" />, host));
  await act(async () => {});
  expect(dockOf('insights')).toEqual(['Show All 30 stale files (5 more)']);
  await act(async () => render(<Window shown="large" />, host));
  await act(async () => resized.forEach((callback) => callback()));
  await act(async () => {});
  expect(dockOf('large')).toEqual(['Show All 12 files (2 more)']);
  expect(dockOf('insights')).toEqual([]);
  await act(async () => render(<Window shown="insights" />, host));
  await act(async () => resized.forEach((callback) => callback()));
  await act(async () => {});
  expect(dockOf('insights')).toEqual(['Show All 30 stale files (5 more)']);
  expect(dockOf('large')).toEqual([]);
  host.remove();
});
