// What the first-cleanup wizard shows, derived from its state and the quick scan's result.

import { sumPositive } from '../shared/lists/sorting';
import { allItems, recommendedItems, type JunkCategory } from '../junk/junkModel';

export type WizardStep = 'access' | 'scanning' | 'error' | 'result' | 'welcome';

export interface StepInputs {
  accessShown: boolean;
  scanning: boolean;
  error: string | null;
  result: readonly JunkCategory[] | null;
}

// In this order: the access step wins over a scan, a running scan over an old outcome.
export function wizardStep({ accessShown, scanning, error, result }: StepInputs): WizardStep {
  if (accessShown) return 'access';
  if (scanning) return 'scanning';
  if (error !== null) return 'error';
  if (result !== null) return 'result';
  return 'welcome';
}

export type ResultKind = 'recommended' | 'review' | 'empty';

export interface ResultSummary {
  kind: ResultKind; // recommended items, only items that need judgment, or nothing at all
  recommendedBytes: number;
}

export function summarizeResult(result: readonly JunkCategory[]): ResultSummary {
  const recommended = recommendedItems(result);
  if (recommended.length > 0) return { kind: 'recommended', recommendedBytes: sumPositive(recommended, (i) => i.size) };
  return { kind: allItems(result).length > 0 ? 'review' : 'empty', recommendedBytes: 0 };
}

export interface ResultTexts {
  title: [key: string, english: string];
  body: [key: string, english: string];
  action: 'review' | 'explore';
}

export const resultTexts: Readonly<Record<ResultKind, ResultTexts>> = {
  recommended: {
    title: ['firstCleanup.resultTitle', 'Start with caches and logs'],
    body: ['firstCleanup.resultBody', 'Brisklane recommends these rebuildable caches and old logs. Review the list before moving them to Trash.'],
    action: 'review',
  },
  review: {
    title: ['firstCleanup.manualTitle', 'Items ready for your review'],
    body: ['firstCleanup.manualBody', 'The scan found items that need your judgment. Review them individually in System Junk.'],
    action: 'review',
  },
  empty: {
    title: ['firstCleanup.emptyTitle', 'No junk found in this scan'],
    body: ['firstCleanup.emptyBody', 'If you still need more space, check Large Files for downloads, videos, and other files you can review.'],
    action: 'explore',
  },
};
