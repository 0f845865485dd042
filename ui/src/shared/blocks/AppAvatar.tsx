// An app's picture: its icon when the back end sent one that loads, else a coloured monogram
// whose colour follows from the name, so an app keeps its colour from view to view.

import { useState } from 'preact/hooks';
import { wireDisplayText } from '../names/wireNames';

// Java-style string hash over code points, kept to a signed 32-bit integer at every step.
export function avatarHue(name: string): number {
  let hash = 0;
  for (const character of name) hash = (hash * 31 + character.codePointAt(0)!) | 0;
  return Math.abs(hash) % 360;
}

// Dark enough at every hue for the white initials to read at 4.5:1 or more (yellow is the
// lightest hue at a given lightness).
export const avatarBackground = (hue: number): string => `hsl(${hue}, 55%, 30%)`;

export function avatarInitials(name: string): string {
  const trimmed = wireDisplayText(name).trim();
  const words = trimmed.split(/\s+/).filter((word) => word !== '');
  const letters = words.length >= 2 ? words.slice(0, 2).map((word) => Array.from(word)[0]) : Array.from(trimmed).slice(0, 2);
  return letters.join('').toUpperCase() || '?';
}

export function AppAvatar({ name, png, compact = false }: { name: string; png?: string | null; compact?: boolean }) {
  const [failedPng, setFailedPng] = useState<string | null>(null);
  const sizeClass = compact ? 'app-avatar app-avatar--compact' : 'app-avatar';
  if (png && png !== failedPng)
    return <img class={sizeClass} src={`data:image/png;base64,${png}`} alt="" loading="lazy" decoding="async" draggable={false} onError={() => setFailedPng(png)} />;
  return (
    <span class={`${sizeClass} app-avatar-monogram`} style={{ background: avatarBackground(avatarHue(name)) }} aria-hidden="true">
      {avatarInitials(name)}
    </span>
  );
}
