// A badge's medal: the level's outline in three layers (rim, bevel, face) in the level's
// colours, two thin rings, four ticks and the badge's line glyph. Not-yet-earned badges use
// the grey palette. Drawn as SVG so the same element can be copied onto the share image.

import { useMemo } from 'preact/hooks';
import { iconGlyphs } from '../shared/theme/icons';
import { BADGE_NUMBER_LABELS, badgeById } from './badgeCatalog';

// Light rim, mid rim, dark rim, face light, face deep.
export const LEVEL_PALETTES: Readonly<Record<number | 'locked', readonly string[]>> = {
  1: ['#ffe1b2', '#ca8e59', '#673b29', '#804d35', '#38221e'],
  2: ['#f1f8ff', '#a3b3c6', '#48586c', '#4b627b', '#212c40'],
  3: ['#c5f3ff', '#68bddf', '#24516e', '#216484', '#10293f'],
  4: ['#f1dcff', '#b18bdb', '#513866', '#654687', '#2a1c40'],
  5: ['#ffddae', '#e99053', '#863921', '#963f27', '#431f18'],
  6: ['#fff2b0', '#d6aa4f', '#785019', '#81601c', '#3e2910'],
  locked: ['#cdd5dd', '#8b97a5', '#505b69', '#505d6d', '#28323f'],
};

const C = 32;

function polygon(corners: number, radius: number, rotation = -Math.PI / 2): string {
  const points: string[] = [];
  for (let i = 0; i < corners; i += 1) {
    const a = rotation + (i * 2 * Math.PI) / corners;
    points.push(`${(C + radius * Math.cos(a)).toFixed(2)} ${(C + radius * Math.sin(a)).toFixed(2)}`);
  }
  return `M${points.join('L')}Z`;
}

function star(points: number, outer: number, inner: number): string {
  const corners: string[] = [];
  for (let i = 0; i < points * 2; i += 1) {
    const r = i % 2 === 0 ? outer : inner;
    const a = -Math.PI / 2 + (i * Math.PI) / points;
    corners.push(`${(C + r * Math.cos(a)).toFixed(2)} ${(C + r * Math.sin(a)).toFixed(2)}`);
  }
  return `M${corners.join('L')}Z`;
}

// The outline of each level, in the 64-unit box.
export const LEVEL_OUTLINES: Readonly<Record<number, string>> = {
  1: 'M32 3a29 29 0 1 1 0 58a29 29 0 1 1 0-58Z',
  2: polygon(6, 30),
  3: 'M32 2L58 11V30C58 46 47 56 32 62C17 56 6 46 6 30V11Z',
  4: star(12, 30, 25),
  5: polygon(8, 30, -Math.PI / 2 + Math.PI / 8),
  6: star(8, 30, 23),
};

let nextArtId = 0;

export interface BadgeArtProps {
  id: number;
  earned: boolean;
  size: number;
}

export function BadgeArt({ id, earned, size }: BadgeArtProps) {
  const badge = badgeById(id);
  const key = useMemo(() => `badge-art-${(nextArtId += 1)}`, []);
  if (!badge) return null;
  const [light, mid, dark, faceLight, faceDeep] = LEVEL_PALETTES[earned ? badge.level : 'locked'];
  const outline = LEVEL_OUTLINES[badge.level];
  const label = BADGE_NUMBER_LABELS[id];
  const glyph = iconGlyphs[badge.glyph];
  const glyphY = label ? 17 : 20;
  return (
    <svg xmlns="http://www.w3.org/2000/svg" width={size} height={size} viewBox="0 0 64 64" class={`badge-art${earned ? '' : ' locked'}`} aria-hidden="true" data-badge-art={id}>
      <defs>
        <linearGradient id={`${key}-rim`} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stop-color={light} />
          <stop offset="0.5" stop-color={mid} />
          <stop offset="1" stop-color={dark} />
        </linearGradient>
        <linearGradient id={`${key}-bevel`} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stop-color={dark} />
          <stop offset="1" stop-color={light} />
        </linearGradient>
        <radialGradient id={`${key}-face`} cx="0.4" cy="0.35" r="0.75">
          <stop offset="0" stop-color={faceLight} />
          <stop offset="1" stop-color={faceDeep} />
        </radialGradient>
        <linearGradient id={`${key}-inlay`} gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="0" y2="24">
          <stop offset="0" stop-color="#ffffff" />
          <stop offset="1" stop-color={light} />
        </linearGradient>
      </defs>
      <path d={outline} fill={`url(#${key}-rim)`} />
      <path d={outline} fill={`url(#${key}-bevel)`} transform="translate(3.2 3.2) scale(0.9)" />
      <path d={outline} fill={`url(#${key}-face)`} transform="translate(5.12 5.12) scale(0.84)" />
      <circle cx={C} cy={C} r="18.75" fill="none" stroke={light} stroke-opacity="0.35" stroke-width="0.6" />
      <circle cx={C} cy={C} r="20.5" fill="none" stroke={light} stroke-opacity="0.45" stroke-width="0.6" stroke-dasharray="0.8 1.6" />
      <path d="M32 9.5v2.5M32 52v2.5M9.5 32h2.5M52 32h2.5" stroke={light} stroke-opacity="0.6" stroke-width="1" stroke-linecap="round" />
      <g transform={`translate(21 ${glyphY + 1}) scale(0.92)`} fill="none" stroke="#000000" stroke-opacity="0.45" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round">
        {glyph.map((d) => <path d={d} />)}
      </g>
      <g transform={`translate(21 ${glyphY}) scale(0.92)`} fill="none" stroke={`url(#${key}-inlay)`} stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round">
        {glyph.map((d) => <path d={d} />)}
      </g>
      {label && (
        <text x={C} y="49" text-anchor="middle" font-family="-apple-system, system-ui, sans-serif" font-size="7.5" font-weight="700" fill={light}>
          {label}
        </text>
      )}
    </svg>
  );
}
