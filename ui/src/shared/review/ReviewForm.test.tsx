import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBackEnd, mountPoint, settle } from '../testing/kit';
import { ReviewForm, reviewErrorText } from './ReviewForm';
import { parseReviewState, REVIEW_PROMPT_KEY } from './reviewPrompt';

const host = mountPoint();
const q = <T extends Element>(selector: string) => document.querySelector<T>(selector)!;

function fill(review: string) {
  act(() => q<HTMLButtonElement>('[aria-label="4 out of 5 stars"]').click());
  const set = (selector: string, value: string) => {
    const field = q<HTMLInputElement>(selector);
    field.value = value;
    act(() => void field.dispatchEvent(new Event('input', { bubbles: true })));
  };
  set('.review-form textarea', review);
  set('.review-form input[type="text"]', 'Ada');
  const consent = q<HTMLInputElement>('.review-form input[type="checkbox"]');
  act(() => consent.click());
}
const submit = () => act(() => void q<HTMLFormElement>('.review-form').dispatchEvent(new Event('submit', { cancelable: true, bubbles: true })));

beforeEach(() => localStorage.clear());

describe('the review form', () => {
  it('keeps Send disabled until a star is chosen', () => {
    fakeBackEnd(() => null);
    act(() => render(<ReviewForm onClose={() => {}} />, host));
    expect(q<HTMLButtonElement>('.review-form button[type="submit"]').disabled).toBe(true);
  });

  it('sends the draft with an empty country and the time open, then thanks and never asks again', async () => {
    let clock = 10_000;
    const calls = fakeBackEnd((cmd) => (cmd === 'record_achievement' ? true : null));
    act(() => render(<ReviewForm onClose={() => {}} now={() => clock} />, host));
    fill('It found 12 GB of caches I forgot about.');
    clock += 4_321;
    submit();
    await settle();
    expect(calls[0]).toEqual(['submit_review', {
      draft: { rating: 4, review: 'It found 12 GB of caches I forgot about.', name: 'Ada', country: '', email: '', consent: true, incentivized: false, elapsedMs: 4_321 },
    }]);
    expect(calls).toContainEqual(['record_achievement', { badge: 38 }]);
    expect(document.querySelector('[data-testid="review-done"]')?.textContent).toContain('Thank you!');
    expect(parseReviewState(localStorage.getItem(REVIEW_PROMPT_KEY)).done).toBe(true);
  });

  it('sends the English name of the chosen region', async () => {
    const calls = fakeBackEnd(() => null);
    act(() => render(<ReviewForm onClose={() => {}} />, host));
    fill('Twenty characters at the very least.');
    const select = q<HTMLSelectElement>('.review-form select');
    select.value = 'DE';
    act(() => void select.dispatchEvent(new Event('change', { bubbles: true })));
    submit();
    await settle();
    expect((calls[0][1].draft as { country: string }).country).toBe('Germany');
  });

  it('keeps the form and its text after a refusal, and sends nothing offline', async () => {
    const calls = fakeBackEnd(() => Promise.reject('rate_limited'));
    act(() => render(<ReviewForm onClose={() => {}} />, host));
    fill('Twenty characters at the very least.');
    submit();
    await settle();
    expect(q('[data-testid="review-error"]').textContent).toBe('Too many reviews from this connection. Try again in a few minutes.');
    expect(q<HTMLTextAreaElement>('.review-form textarea').value).toBe('Twenty characters at the very least.');
    const online = vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    submit();
    await settle();
    online.mockRestore();
    expect(calls).toHaveLength(1);
    expect(q('[data-testid="review-error"]').textContent).toBe('You’re offline. Connect to the internet to send your review.');
  });
});

it.each([
  ['invalid_rating', 'Pick a rating from 1 to 5 stars.'],
  ['invalid_review', 'Write at least 20 characters.'],
  ['invalid_email', 'That email address doesn’t look right.'],
  ['no_consent', 'Tick the box to let us quote your review.'],
  ['server', 'We couldn’t send your review. Try again in a moment.'],
])('the answer %s reads "%s"', (code, text) => {
  expect(reviewErrorText(code)).toBe(text);
});
