// The corner card that asks for a review after cleanups that qualify (the rules are in
// reviewPrompt.ts), and the review form it and "Write a Review" elsewhere open.

import './review.css';
import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../i18n/i18n';
import { CLEANED_EVENT, markReviewDone, recordClean, recordReviewAsked, WRITE_REVIEW_EVENT } from './reviewPrompt';
import { ReviewForm } from './ReviewForm';

export const REVIEW_DELAY_MS = 1_200;

// Whether a dialog (or the other corner card) is up; a prompt never pushes in front of one.
export const modalOpen = (): boolean => document.querySelector('.modal-overlay') !== null;
export const cornerCardShown = (name: 'review' | 'share'): boolean => document.querySelector(`[data-corner-card="${name}"]`) !== null;

const r = (key: string, fallback: string) => t(`reviewPrompt.${key}`, fallback);

export function ReviewPrompt() {
  const [card, setCard] = useState(false);
  const [form, setForm] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>();

  useEffect(() => {
    const cleaned = (event: Event) => {
      const bytes = (event as CustomEvent<{ bytes?: unknown } | null>).detail?.bytes ?? 0;
      if (!recordClean(bytes)) return;
      clearTimeout(timer.current);
      timer.current = setTimeout(() => {
        if (modalOpen() || cornerCardShown('share')) return;
        recordReviewAsked();
        setCard(true);
      }, REVIEW_DELAY_MS);
    };
    const writeReview = () => {
      setCard(false);
      setForm(true);
    };
    window.addEventListener(CLEANED_EVENT, cleaned);
    window.addEventListener(WRITE_REVIEW_EVENT, writeReview);
    return () => {
      window.removeEventListener(CLEANED_EVENT, cleaned);
      window.removeEventListener(WRITE_REVIEW_EVENT, writeReview);
      clearTimeout(timer.current);
    };
  }, []);

  useEffect(() => {
    if (!card) return;
    const escape = (event: KeyboardEvent) => event.key === 'Escape' && !modalOpen() && setCard(false);
    window.addEventListener('keydown', escape);
    return () => window.removeEventListener('keydown', escape);
  }, [card]);

  return (
    <>
      {card && (
        <div class="corner-card" role="dialog" aria-labelledby="review-card-title" data-corner-card="review">
          <button type="button" class="icon-button corner-card-close" aria-label={r('later', 'Not now')} onClick={() => setCard(false)}>
            ×
          </button>
          <h2 id="review-card-title">{r('title', 'Is Brisklane helping?')}</h2>
          <p>{r('body', 'A two-minute review helps other Mac users find it. We read every one.')}</p>
          <div class="corner-card-actions">
            <button
              type="button"
              class="button button-primary"
              onClick={() => {
                setCard(false);
                setForm(true);
              }}
            >
              {r('write', 'Write a Review')}
            </button>
            <button type="button" class="button" onClick={() => setCard(false)}>
              {r('later', 'Not now')}
            </button>
            <button
              type="button"
              class="button"
              onClick={() => {
                markReviewDone();
                setCard(false);
              }}
            >
              {r('never', 'Don’t ask again')}
            </button>
          </div>
        </div>
      )}
      {form && <ReviewForm onClose={() => setForm(false)} />}
    </>
  );
}
