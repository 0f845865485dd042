// Line icons on a 24-unit grid, stroked in the current text colour with round caps and joins.

import type { JSX } from 'preact';

// Each drawing is a list of SVG path data strings.
export const iconGlyphs = {
  search: ['M11 4a7 7 0 1 1 0 14a7 7 0 1 1 0-14z', 'M16 16l4 4'],
  cpu: ['M7 7h10v10H7z', 'M10 10h4v4h-4z', 'M9 3v4M15 3v4M9 17v4M15 17v4M3 9h4M3 15h4M17 9h4M17 15h4'],
  memory: ['M3 8h18v8H3z', 'M7 11v2M11 11v2M15 11v2', 'M6 16v3M10 16v3M14 16v3M18 16v3'],
  network: ['M12 3v6', 'M8 9h8v4H8z', 'M12 13v4', 'M5 21v-4h14v4'],
  power: ['M12 3v8', 'M7 6.5a7 7 0 1 0 10 0'],
  bolt: ['M13 3L5 14h6l-1 7l8-11h-6z'],
  list: ['M9 6h11M9 12h11M9 18h11', 'M4 6h1M4 12h1M4 18h1'],
  trash: ['M4 7h16', 'M9 7V4h6v3', 'M6 7l1 13h10l1-13', 'M10 11v5M14 11v5'],
  finder: ['M4 4h16v16H4z', 'M12 4c-2 4-2 10 0 16', 'M8 9v1M16 9v1', 'M8 15c2.5 2 5.5 2 8 0'],
  plus: ['M12 5v14M5 12h14'],
  close: ['M6 6l12 12M18 6L6 18'],
  'chevron-down': ['M6 9l6 6l6-6'],
  check: ['M5 12l5 5L20 7'],
  palette: ['M12 3a9 9 0 1 0 0 18c1.5 0 2-1 2-2s-1-1.5-1-2.5s1-1.5 2-1.5h2a4 4 0 0 0 4-4c0-4.5-4-8-9-8z', 'M7.5 11h.01M10 7h.01M15 7h.01'],
  moon: ['M20 14.5A8 8 0 1 1 9.5 4a6.5 6.5 0 0 0 10.5 10.5z'],
  sun: ['M12 8a4 4 0 1 1 0 8a4 4 0 1 1 0-8z', 'M12 2v2M12 20v2M2 12h2M20 12h2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4'],
  waves: ['M3 9c3-2 6 2 9 0s6-2 9 0', 'M3 15c3-2 6 2 9 0s6-2 9 0'],
  leaf: ['M5 19c0-9 5-14 15-14c0 10-5 15-14 15', 'M5 19l8-8'],
  sunset: ['M3 18h18', 'M7 18a5 5 0 0 1 10 0', 'M12 5v4M5 10l2 1.5M19 10l-2 1.5', 'M8 21h8'],
  flower: ['M12 9a3 3 0 1 1 0 6a3 3 0 1 1 0-6z', 'M12 9c-1-4 3-6 3-2M15 12c4-1 6 3 2 3M12 15c1 4-3 6-3 2M9 12c-4 1-6-3-2-3'],
  sparkle: ['M12 3l2 7l7 2l-7 2l-2 7l-2-7l-7-2l7-2z'],
  graphite: ['M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z', 'M12 3v18', 'M12 3a9 9 0 0 1 0 18'],
  activity: ['M3 12h4l3-8l4 16l3-8h4'],
  chevron: ['M9 6l6 6l-6 6'],
  'chevron-left': ['M15 6l-6 6l6 6'],
  'sidebar-toggle': ['M3 5h18v14H3z', 'M9 5v14'],
  folder: ['M3 6h6l2 2h10v11H3z'],
  file: ['M6 3h8l4 4v14H6z', 'M14 3v4h4'],
  open: ['M14 4h6v6', 'M20 4l-9 9', 'M18 14v6H4V6h6'],
  copy: ['M9 9h11v11H9z', 'M5 15H4V4h11v1'],
  info: ['M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z', 'M12 11v5', 'M12 8h.01'],
  eye: ['M2 12s4-7 10-7s10 7 10 7s-4 7-10 7s-10-7-10-7z', 'M12 9a3 3 0 1 1 0 6a3 3 0 1 1 0-6z'],
  gauge: ['M4 18a8 8 0 1 1 16 0', 'M12 18l4-6'],
  sparkles: ['M10 4l1.5 4.5L16 10l-4.5 1.5L10 16l-1.5-4.5L4 10l4.5-1.5z', 'M18 14l.8 2.2L21 17l-2.2.8L18 20l-.8-2.2L15 17l2.2-.8z'],
  grid: ['M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM13 13h7v7h-7z'],
  'zoom-in': ['M11 4a7 7 0 1 1 0 14a7 7 0 1 1 0-14z', 'M16 16l4 4', 'M11 8v6M8 11h6'],
  globe: ['M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z', 'M3 12h18', 'M12 3c3 3 3 15 0 18c-3-3-3-15 0-18z'],
  puzzle: ['M5 8h4a2 2 0 1 1 4 0h4v4a2 2 0 1 1 0 4v4H5v-4a2 2 0 1 0 0-4z'],
  cloud: ['M7 18a4 4 0 0 1-.5-8A6 6 0 0 1 18 9a4.5 4.5 0 0 1-1 9z'],
  mail: ['M3 6h18v12H3z', 'M3 7l9 6l9-6'],
  film: ['M4 4h16v16H4z', 'M8 4v16M16 4v16', 'M4 8h4M4 12h4M4 16h4M16 8h4M16 12h4M16 16h4'],
  image: ['M4 5h16v14H4z', 'M4 16l5-5l4 4l2-2l5 5', 'M15 9h.01'],
  rocket: ['M12 3c4 2 6 6 5 11l-5 3l-5-3c-1-5 1-9 5-11z', 'M12 9h.01', 'M9 17l-2 4M15 17l2 4'],
  lock: ['M5 11h14v10H5z', 'M8 11V7a4 4 0 0 1 8 0v4'],
  x: ['M7 7l10 10M17 7L7 17'],
  alert: ['M12 4l9 16H3z', 'M12 10v4', 'M12 17h.01'],
  bell: ['M6 16V11a6 6 0 0 1 12 0v5l2 2H4z', 'M10 20a2 2 0 0 0 4 0'],
  settings: ['M12 9a3 3 0 1 1 0 6a3 3 0 1 1 0-6z', 'M12 2v3M12 19v3M2 12h3M19 12h3M5 5l2 2M17 17l2 2M5 19l2-2M17 7l2-2'],
  'shield-check': ['M12 3l8 3v6c0 5-3.5 8-8 9c-4.5-1-8-4-8-9V6z', 'M8.5 12l2.5 2.5l4.5-5'],
  refresh: ['M20 11a8 8 0 0 0-14-4.5L4 9', 'M4 4v5h5', 'M4 13a8 8 0 0 0 14 4.5l2-2.5', 'M20 20v-5h-5'],
  'folder-lock': ['M3 6h6l2 2h10v11H3z', 'M10 13h5v4h-5z', 'M11 13v-1.5a1.5 1.5 0 0 1 3 0V13'],
  code: ['M8 7l-5 5l5 5', 'M16 7l5 5l-5 5', 'M14 4l-4 16'],
  key: ['M8 10a4 4 0 1 1 0 4', 'M8 10a4 4 0 1 0 0 4', 'M12 12h9', 'M18 12v3M21 12v2'],
  broom: ['M14 4l-4 8', 'M6 12h8l2 8H4z', 'M8 16v4M12 16v4'],
  package: ['M12 3l8 4v10l-8 4l-8-4V7z', 'M4 7l8 4l8-4', 'M12 11v10'],
  repeat: ['M4 11V9a3 3 0 0 1 3-3h13', 'M17 3l3 3l-3 3', 'M20 13v2a3 3 0 0 1-3 3H4', 'M7 21l-3-3l3-3'],
  'arrow-right': ['M4 12h16', 'M14 6l6 6l-6 6'],
  unlock: ['M5 11h14v10H5z', 'M8 11V7a4 4 0 0 1 7.5-2'],
  drive: ['M3 13l3-8h12l3 8', 'M3 13h18v6H3z', 'M17 16h.01'],
  download: ['M12 4v11', 'M7 10l5 5l5-5', 'M4 20h16'],
  home: ['M4 11l8-7l8 7', 'M6 9.5V20h12V9.5', 'M10 20v-5h4v5'],
  treemap: ['M3 4h18v16H3z', 'M12 4v16', 'M12 12h9', 'M3 14h9'],
  sunburst: ['M12 9a3 3 0 1 1 0 6a3 3 0 1 1 0-6z', 'M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18z', 'M12 3v6M21 12h-6M12 21v-6'],
  'tree-view': ['M4 4h6v4H4z', 'M7 8v10h4', 'M7 12h4', 'M11 10h9v4h-9zM11 16h9v4h-9z'],
} as const satisfies Record<string, readonly string[]>;

export type IconName = keyof typeof iconGlyphs;

export interface IconOptions {
  size?: number;
  strokeWidth?: number;
  class?: string;
  style?: JSX.CSSProperties;
  title?: string;
}

export function SvgIcon({ size = 16, strokeWidth = 1.75, class: className, style, title, drawing }: IconOptions & { drawing: readonly string[] }) {
  const labelled = title !== undefined && title !== '';
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width={strokeWidth}
      stroke-linecap="round"
      stroke-linejoin="round"
      class={className}
      style={style}
      role={labelled ? 'img' : undefined}
      aria-label={labelled ? title : undefined}
      aria-hidden={labelled ? undefined : 'true'}
    >
      {labelled && <title>{title}</title>}
      {drawing.map((d) => (
        <path d={d} />
      ))}
    </svg>
  );
}

export function Icon({ name, ...options }: IconOptions & { name: IconName }) {
  return <SvgIcon {...options} drawing={iconGlyphs[name]} />;
}

// One ready-made component per drawing, for views that name their icons statically.
export const icons = Object.fromEntries(
  (Object.keys(iconGlyphs) as IconName[]).map((name) => [name, (options: IconOptions) => <Icon name={name} {...options} />]),
) as Record<IconName, (options: IconOptions) => JSX.Element>;
