// The review form: stars, the review, a name, an optional region and e-mail, and the two
// declarations. The back end checks the draft again and sends it; its answer words become the
// texts below.

import { useMemo, useRef, useState } from 'preact/hooks';
import { failureText } from '../commands/failureText';
import { submitReview } from '../commands/wrappers';
import { currentLanguage, t } from '../i18n/i18n';
import { Modal } from '../dialogs/Modal';
import { regionList } from './regions';
import { markReviewDone } from './reviewPrompt';
import { badgeTracker } from '../../badges/badgeTracker';

export const REVIEW_MIN = 20;
export const REVIEW_MAX = 1_500;

const f = (key: string, fallback: string, params?: Record<string, unknown>) => t(`reviewForm.${key}`, fallback, params);

export function reviewErrorText(failure: unknown): string {
  switch (failureText(failure)) {
    case 'invalid_rating':
      return f('err.rating', 'Pick a rating from 1 to 5 stars.');
    case 'invalid_review':
      return f('err.review', 'Write at least {{min}} characters.', { min: REVIEW_MIN });
    case 'invalid_name':
      return f('err.name', 'Add your name.');
    case 'invalid_email':
      return f('err.email', 'That email address doesn’t look right.');
    case 'no_consent':
      return f('err.consent', 'Tick the box to let us quote your review.');
    case 'rate_limited':
      return f('err.rate', 'Too many reviews from this connection. Try again in a few minutes.');
    case 'offline':
      return f('err.offline', 'You’re offline. Connect to the internet to send your review.');
    default:
      return f('err.other', 'We couldn’t send your review. Try again in a moment.');
  }
}

export function ReviewForm({ onClose, now = () => Date.now() }: { onClose: () => void; now?: () => number }) {
  const openedAt = useRef(now());
  const [rating, setRating] = useState(0);
  const [hover, setHover] = useState(0);
  const [review, setReview] = useState('');
  const [name, setName] = useState('');
  const [country, setCountry] = useState('');
  const [email, setEmail] = useState('');
  const [consent, setConsent] = useState(false);
  const [incentivized, setIncentivized] = useState(false);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState(false);
  const language = currentLanguage.value;
  const regions = useMemo(() => regionList(language), [language]);

  const send = async (event: Event) => {
    event.preventDefault();
    if (sending || rating === 0) return;
    if (typeof navigator !== 'undefined' && navigator.onLine === false) {
      setError(reviewErrorText('offline'));
      return;
    }
    setSending(true);
    setError(null);
    try {
      await submitReview({
        rating,
        review,
        name,
        country: regions.find((region) => region.code === country)?.english ?? '',
        email,
        consent,
        incentivized,
        elapsedMs: Math.max(0, Math.round(now() - openedAt.current)),
      });
      markReviewDone();
      void badgeTracker.awardBadge(38);
      setDone(true);
    } catch (failure) {
      setError(reviewErrorText(failure));
    } finally {
      setSending(false);
    }
  };

  const close = () => !sending && onClose();
  const lit = hover || rating;

  if (done) {
    return (
      <Modal onDismiss={onClose}>
        <div class="modal-card review-form" role="dialog" aria-modal="true" aria-labelledby="review-done-title" data-testid="review-done">
          <h2 id="review-done-title">{f('doneTitle', 'Thank you!')}</h2>
          <p>{f('doneBody', 'We read every review. Yours will appear on our website once it has been approved.')}</p>
          <div class="modal-actions">
            <button type="button" class="button button-primary" data-autofocus onClick={onClose}>
              {f('close', 'Close')}
            </button>
          </div>
        </div>
      </Modal>
    );
  }

  return (
    <Modal onDismiss={close} dismissOnOverlay={false}>
      <form class="modal-card review-form" role="dialog" aria-modal="true" aria-labelledby="review-form-title" onSubmit={(e) => void send(e)} data-testid="review-form">
        <h2 id="review-form-title">{f('title', 'Rate Brisklane')}</h2>
        <p class="muted">{f('subtitle', 'Tell other Mac users what it did for you.')}</p>
        <div class="review-stars" role="radiogroup" aria-label={f('rating', 'Your rating')} onMouseLeave={() => setHover(0)}>
          {[1, 2, 3, 4, 5].map((stars) => (
            <button
              type="button"
              role="radio"
              class={stars <= lit ? 'review-star lit' : 'review-star'}
              aria-checked={stars === rating}
              aria-label={f('starsAria', '{{stars}} out of 5 stars', { stars })}
              data-autofocus={stars === 1 ? true : undefined}
              onMouseEnter={() => setHover(stars)}
              onClick={() => setRating(stars)}
            >
              ★
            </button>
          ))}
        </div>
        <label class="review-field">
          <span>{f('comment', 'Your review')}</span>
          <textarea
            rows={4}
            required
            minLength={REVIEW_MIN}
            maxLength={REVIEW_MAX}
            placeholder={f('commentHint', 'What did it find? How much space did you get back? Anything you’d change?')}
            value={review}
            onInput={(e) => setReview((e.target as HTMLTextAreaElement).value)}
          />
        </label>
        <label class="review-field">
          <span>{f('name', 'Name (shown with your review)')}</span>
          <input type="text" required maxLength={60} value={name} onInput={(e) => setName((e.target as HTMLInputElement).value)} />
        </label>
        <label class="review-field">
          <span>{f('country', 'Country (optional)')}</span>
          <select value={country} onChange={(e) => setCountry((e.target as HTMLSelectElement).value)}>
            <option value="">{f('countryNone', 'Don’t show')}</option>
            {regions.map((region) => (
              <option value={region.code}>{region.label}</option>
            ))}
          </select>
        </label>
        <label class="review-field">
          <span>{f('email', 'Email (optional, never shown)')}</span>
          <input type="email" maxLength={120} value={email} onInput={(e) => setEmail((e.target as HTMLInputElement).value)} />
        </label>
        <label class="review-check">
          <input type="checkbox" required checked={consent} onChange={(e) => setConsent((e.target as HTMLInputElement).checked)} />
          <span>{f('consent', 'Brisklane may quote this review and my name on its website.')}</span>
        </label>
        <label class="review-check">
          <input type="checkbox" checked={incentivized} onChange={(e) => setIncentivized((e.target as HTMLInputElement).checked)} />
          <span>{f('incentivized', 'I received a free licence or other payment for this review. We’ll say so next to it.')}</span>
        </label>
        <p class="muted small">{f('versionNote', 'The app’s version number is sent with your review so we can follow up on problems. It is not shown publicly.')}</p>
        {error && (
          <p class="review-error" role="alert" data-testid="review-error">
            {error}
          </p>
        )}
        <div class="modal-actions">
          <button type="button" class="button" disabled={sending} onClick={close}>
            {f('cancel', 'Cancel')}
          </button>
          <button type="submit" class="button button-primary" disabled={sending || rating === 0}>
            {sending ? f('sending', 'Sending…') : f('send', 'Send Review')}
          </button>
        </div>
      </form>
    </Modal>
  );
}
