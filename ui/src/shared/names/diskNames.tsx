// Names that came from the disk or another program: file, folder, app and process names, paths.
// Anyone can choose them, so they may hold direction controls: `invoice` + U+202E + `fdp.exe`
// reads "invoiceexe.pdf". And a name from the disk is bytes, which need not be text at all: it
// arrives in the escaped form of `wireNames.ts`, and is only ever shown through these helpers.
// Three rules keep such a name from pretending to be something else:
//
// - Everywhere, a name is shown isolated: its controls and its own direction end where the name
//   ends, so the size, percent or "…" next to it stay what they are, in either page direction.
//   Elements use `DiskName` (a <bdi>); texts that end up in a string (a canvas's fillText, a
//   tooltip) use `isolate`, or `nameTip` for a tooltip that is the name alone.
// - A name that is not valid text shows each byte that is not as U+FFFD, carries a mark that says
//   so, and its tooltip spells it with those bytes written out (`bad\xFFname.bin`), so two names
//   that differ only there can be told apart. The string it came as is never shown, and never
//   rebuilt from what is shown: every command gets the string back as it came.
// - Where the user confirms an action on it, a name also shows every character that is invisible
//   or steers the text around it, written out as its code (`\u202E`), and each byte that is not
//   text as `\xFF`: `ConfirmName` in elements, `confirmText` in a dialog's title or other string.

import type { ComponentChild } from 'preact';
import { t } from '../i18n/i18n';
import { Icon } from '../theme/icons';
import { hasEscapedBytes, wireDisplayText, wireRuns, wireSpelling } from './wireNames';

const FIRST_STRONG_ISOLATE = '\u2068';
const POP_DIRECTIONAL_ISOLATE = '\u2069';

// Controls (a line feed in a name would pass for two lines), format characters (the direction
// controls, zero-width joiners, the soft hyphen, tags), line and paragraph separators, and every
// other character fonts draw as nothing (variation selectors, Hangul fillers).
const HIDDEN = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{Default_Ignorable_Code_Point}]/u;

const isolated = (text: string): string => `${FIRST_STRONG_ISOLATE}${text}${POP_DIRECTIONAL_ISOLATE}`;

// The name as a person reads it, isolated.
export const isolate = (wire: string): string => isolated(wireDisplayText(wire));

// What the mark of a name that is not valid text says when pointed at.
export const notTextTip = (wire: string): string =>
  t('names.notTextTip', 'This name is not valid text: each \uFFFD stands for a byte that is not text. With those bytes written out: {{name}}', {
    name: isolated(wireSpelling(wire)),
  });

// A tooltip that is the name itself, optionally followed by more: unchanged for a name that is
// text and alone; otherwise isolated, and for a name that is not text, with its spelling.
export function nameTip(wire: string, after?: string): string {
  const escaped = hasEscapedBytes(wire);
  if (!escaped && after === undefined) return wire;
  return [isolate(wire), ...(escaped ? [notTextTip(wire)] : []), ...(after === undefined ? [] : [after])].join(' · ');
}

// Put before a name that is not valid text where only a string fits, such as a canvas label.
export const notTextSign = (wire: string): string => (hasEscapedBytes(wire) ? '\u26A0\uFE0F ' : '');

// Says that the name beside it is not valid text; its own tooltip spells the name out.
function NotTextMark({ wire }: { wire: string }) {
  return (
    <span class="not-text-mark" role="img" aria-label={t('names.notText', 'Not valid text')} title={notTextTip(wire)}>
      <Icon name="alert" size={12} strokeWidth={2.25} />
    </span>
  );
}

// The mark comes first, so a name cut short with "…" keeps it.
export function DiskName({ text, class: className }: { text: string; class?: string }) {
  if (!hasEscapedBytes(text)) return <bdi class={className}>{text}</bdi>;
  return (
    <bdi class={className}>
      <NotTextMark wire={text} />
      {wireDisplayText(text)}
    </bdi>
  );
}

// `\u202E`, or `\u{E0041}` beyond the first plane.
export function codeOf(character: string): string {
  const code = character.codePointAt(0)!.toString(16).toUpperCase();
  return code.length <= 4 ? `\\u${code.padStart(4, '0')}` : `\\u{${code}}`;
}

export interface TextRun {
  text: string;
  hidden: boolean; // one hidden character or one byte that is not text, written as its code
}

// `text` cut into runs of what shows and one run per hidden character.
function hiddenRuns(text: string): TextRun[] {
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

// The wire name `wire` cut into what shows and one run per code written out.
const confirmRuns = (wire: string): TextRun[] =>
  wireRuns(wire).flatMap((run) => (run.escaped ? [{ text: run.text, hidden: true }] : hiddenRuns(run.text)));

export const revealHidden = (wire: string): string => confirmRuns(wire).map((run) => run.text).join('');

// For a dialog's title, a button's label or a tooltip, where only a string fits.
export const confirmText = (wire: string): string => isolated(revealHidden(wire));

// A written-out code is marked, so it does not read as part of the name.
export function ConfirmName({ text, class: className }: { text: string; class?: string }) {
  const runs: ComponentChild[] = confirmRuns(text).map((run) =>
    run.hidden ? <span class="hidden-character">{run.text}</span> : run.text,
  );
  return (
    <bdi class={className ? `confirm-name ${className}` : 'confirm-name'}>
      {hasEscapedBytes(text) && <NotTextMark wire={text} />}
      {runs}
    </bdi>
  );
}
