// Names that came from the disk or another program: file, folder, app and process names, paths.
// Anyone can choose them, so they may hold direction controls: `invoice` + U+202E + `fdp.exe`
// reads "invoiceexe.pdf". Two rules keep such a name from pretending to be something else:
//
// - Everywhere, a name is shown isolated: its controls and its own direction end where the name
//   ends, so the size, percent or "…" next to it stay what they are, in either page direction.
//   Elements use `DiskName` (a <bdi>); texts that end up in a string (a canvas's fillText, a
//   tooltip) use `isolate`.
// - Where the user confirms an action on it, a name also shows every character that is invisible
//   or steers the text around it, written out as its code (`\u202E`): `ConfirmName` in elements,
//   `confirmText` in a dialog's title or other string.

import type { ComponentChild } from 'preact';

const FIRST_STRONG_ISOLATE = '\u2068';
const POP_DIRECTIONAL_ISOLATE = '\u2069';

// Controls (a line feed in a name would pass for two lines), format characters (the direction
// controls, zero-width joiners, the soft hyphen, tags), line and paragraph separators, and every
// other character fonts draw as nothing (variation selectors, Hangul fillers).
const HIDDEN = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{Default_Ignorable_Code_Point}]/u;

export const isolate = (text: string): string => `${FIRST_STRONG_ISOLATE}${text}${POP_DIRECTIONAL_ISOLATE}`;

export function DiskName({ text, class: className }: { text: string; class?: string }) {
  return <bdi class={className}>{text}</bdi>;
}

// `\u202E`, or `\u{E0041}` beyond the first plane.
export function codeOf(character: string): string {
  const code = character.codePointAt(0)!.toString(16).toUpperCase();
  return code.length <= 4 ? `\\u${code.padStart(4, '0')}` : `\\u{${code}}`;
}

export interface TextRun {
  text: string;
  hidden: boolean; // one hidden character, written as its code
}

// `text` cut into runs of what shows and one run per hidden character.
export function hiddenRuns(text: string): TextRun[] {
  const runs: TextRun[] = [];
  let plain = '';
  for (const character of text) {
    if (!HIDDEN.test(character)) {
      plain += character;
      continue;
    }
    if (plain !== '') runs.push({ text: plain, hidden: false });
    plain = '';
    runs.push({ text: codeOf(character), hidden: true });
  }
  if (plain !== '') runs.push({ text: plain, hidden: false });
  return runs;
}

export const revealHidden = (text: string): string => hiddenRuns(text).map((run) => run.text).join('');

// For a dialog's title, a button's label or a tooltip, where only a string fits.
export const confirmText = (text: string): string => isolate(revealHidden(text));

// A written-out code is marked, so it does not read as part of the name.
export function ConfirmName({ text, class: className }: { text: string; class?: string }) {
  const runs: ComponentChild[] = hiddenRuns(text).map((run) =>
    run.hidden ? <span class="hidden-character">{run.text}</span> : run.text,
  );
  return (
    <bdi class={className ? `confirm-name ${className}` : 'confirm-name'}>{runs}</bdi>
  );
}
