import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, expect, it, vi } from 'vitest';
import { setTransport } from '../shared/shell/bridge';
import { ErrorBoundary } from './ErrorBoundary';

const host = document.createElement('div');
document.body.appendChild(host);

afterEach(() => {
  render(null, host);
  setTransport(null);
  vi.restoreAllMocks();
});

it('contains a render error in its pane, reports it, and remounts on request', async () => {
  const calls: [string, unknown][] = [];
  setTransport({ kind: 'http', call: async (cmd, args) => (calls.push([cmd, args]), null), subscribe: () => () => {} });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  let broken = true;
  function Fragile() {
    if (broken) throw new Error('view exploded');
    return <p>view is back</p>;
  }
  await act(() => {
    render(
      <div>
        <ErrorBoundary>
          <Fragile />
        </ErrorBoundary>
        <nav>sidebar still here</nav>
      </div>,
      host,
    );
  });
  expect(host.textContent).toContain('Something went wrong');
  expect(host.textContent).toContain('view exploded');
  expect(host.textContent).toContain('sidebar still here');
  expect(calls.map(([cmd]) => cmd)).toEqual(['save_js_crash']);
  expect((calls[0][1] as { message: string }).message).toBe('view exploded');
  broken = false;
  await act(() => (host.querySelector('[data-testid=error-card] button') as HTMLButtonElement).click());
  expect(host.textContent).toContain('view is back');
});
