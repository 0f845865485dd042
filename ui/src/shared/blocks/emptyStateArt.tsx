// Line art of the empty states, drawn in the current text colour on a 120 × 96 box. Strokes
// keep their width however large the picture is shown, and every picture stands on the same
// faint shadow.

import type { ComponentChildren } from 'preact';

export type EmptyArt = 'check-circle' | 'database-lock' | 'folder' | 'page-magnifier' | 'radar';

const line = { stroke: 'currentColor', 'stroke-width': 2, 'stroke-linecap': 'round', 'stroke-linejoin': 'round', 'vector-effect': 'non-scaling-stroke' } as const;

function Picture({ children }: { children: ComponentChildren }) {
  return (
    <svg class="empty-art" viewBox="0 0 120 96" width="120" height="96" aria-hidden="true" focusable="false">
      <ellipse cx="60" cy="84" rx="40" ry="6" fill="currentColor" fill-opacity="0.06" />
      {children}
    </svg>
  );
}

// A four-point sparkle centred on (x, y) with arm length r.
const sparkle = (x: number, y: number, r: number) =>
  `M${x} ${y - r}Q${x} ${y} ${x + r} ${y}Q${x} ${y} ${x} ${y + r}Q${x} ${y} ${x - r} ${y}Q${x} ${y} ${x} ${y - r}Z`;

function CheckCircle() {
  return (
    <Picture>
      <circle cx="60" cy="44" r="26" fill="currentColor" fill-opacity="0.1" {...line} stroke-opacity="0.5" />
      <path d="M48 44.5l8 8l16-17" fill="none" {...line} stroke-width={3} />
      <path d={sparkle(92, 20, 6)} fill="currentColor" fill-opacity="0.6" {...line} />
      <path d={sparkle(25, 32, 4.5)} fill="currentColor" fill-opacity="0.45" {...line} />
      <circle cx="95" cy="54" r="2" fill="currentColor" fill-opacity="0.5" />
    </Picture>
  );
}

function DatabaseLock() {
  return (
    <Picture>
      <path d="M38 34v30a22 8 0 0 0 44 0V34" fill="currentColor" fill-opacity="0.08" {...line} stroke-opacity="0.6" />
      <path d="M38 49a22 8 0 0 0 44 0" fill="none" {...line} stroke-opacity="0.35" />
      <ellipse cx="60" cy="34" rx="22" ry="8" fill="currentColor" fill-opacity="0.14" {...line} stroke-opacity="0.6" />
      <path d="M53 52v-5a7 7 0 0 1 14 0v5" fill="none" {...line} />
      <rect x="48" y="52" width="24" height="20" rx="4" fill="currentColor" fill-opacity="0.22" {...line} />
      <circle cx="60" cy="60" r="2.5" fill="currentColor" />
      <path d="M60 62v4" fill="none" {...line} />
    </Picture>
  );
}

function Folder() {
  return (
    <Picture>
      <path d="M30 28h20l6 7h34a4 4 0 0 1 4 4v31a4 4 0 0 1-4 4H30a4 4 0 0 1-4-4V32a4 4 0 0 1 4-4z" fill="currentColor" fill-opacity="0.12" {...line} />
      <path d="M26 42h68" fill="none" {...line} stroke-opacity="0.4" />
    </Picture>
  );
}

function PageMagnifier() {
  return (
    <Picture>
      <rect x="40" y="24" width="34" height="44" rx="4" fill="currentColor" fill-opacity="0.08" {...line} stroke-opacity="0.6" />
      <path d="M47 34h20M47 42h20M47 50h12" fill="none" {...line} stroke-opacity="0.45" />
      <circle cx="72" cy="58" r="12" fill="currentColor" fill-opacity="0.12" {...line} />
      <path d="M80.5 66.5L90 76" fill="none" {...line} stroke-width={3} />
    </Picture>
  );
}

function Radar() {
  return (
    <Picture>
      <circle cx="60" cy="44" r="30" fill="none" {...line} stroke-opacity="0.5" />
      <circle cx="60" cy="44" r="20" fill="none" {...line} stroke-opacity="0.35" />
      <circle cx="60" cy="44" r="10" fill="none" {...line} stroke-opacity="0.25" />
      <path d="M30 44h60M60 14v60" fill="none" {...line} stroke-opacity="0.2" />
      <path class="empty-scan-sweep" d="M60 44L60 14A30 30 0 0 1 86 29Z" fill="currentColor" fill-opacity="0.22" />
      <circle class="empty-scan-ping" cx="74" cy="33" r="3" fill="currentColor" />
    </Picture>
  );
}

const pictures: Record<EmptyArt, () => ComponentChildren> = {
  'check-circle': CheckCircle,
  'database-lock': DatabaseLock,
  folder: Folder,
  'page-magnifier': PageMagnifier,
  radar: Radar,
};

export function EmptyStateArt({ art }: { art: EmptyArt }) {
  const Drawing = pictures[art];
  return <Drawing />;
}
