import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { ReclaimHeadline } from './ReclaimHeadline';

const host = document.createElement('div');
document.body.appendChild(host);
afterEach(() => act(() => render(null, host)));

describe('ReclaimHeadline', () => {
  it.each([0, -1, Number.NaN])('renders nothing for %s bytes', (bytes) => {
    act(() => render(<ReclaimHeadline bytes={bytes} detail="detail" />, host));
    expect(host.innerHTML).toBe('');
  });

  it.each([
    ['the found form', true, 'Large & old files found: 1.50 KB'],
    ['the reclaimable form', false, '1.50 KB potentially reclaimable'],
  ])('shows %s with the size emphasised', (_case, found, heading) => {
    act(() => render(<ReclaimHeadline bytes={1500} detail="Pick what goes." found={found} />, host));
    expect(host.querySelector('.reclaim-headline h2')!.textContent).toBe(heading);
    expect(host.querySelector('.reclaim-headline-size')!.textContent).toBe('1.50 KB');
    expect(host.querySelector('.reclaim-headline-sub')!.textContent).toBe('Pick what goes.');
  });
});
