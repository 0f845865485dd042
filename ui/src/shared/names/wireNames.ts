// Paths and names as the back end sends them (docs/ui-wire.md, "Paths and names"). A name on
// Linux is bytes; one that is not valid text arrives with each byte that is not (and any NUL)
// written as U+0000 and two upper-case hexadecimal digits: `caf\xE9` is "caf\u0000E9".
//
// The page keeps such a string exactly as it came: it is the item's key, it is split and joined
// at "/" (an escape holds no "/"), and it is what every command gets back. Only what a person
// reads is made from it here: the display text, where each escaped byte is U+FFFD, and the
// spelling, where each is written `\xE9`, so two names that differ only in such bytes can still
// be told apart. A NUL that does not start a well-formed escape never reaches the screen either.

const ESCAPE = '\u0000';
const REPLACEMENT = '\uFFFD';
const ESCAPED_BYTE = /\u0000([0-9A-F]{2})?/g;

// True when `wire` names bytes that are not valid text.
export const hasEscapedBytes = (wire: string): boolean => wire.includes(ESCAPE);

// Each escaped byte, and each stray NUL, as U+FFFD.
export const wireDisplayText = (wire: string): string =>
  hasEscapedBytes(wire) ? wire.replace(ESCAPED_BYTE, REPLACEMENT) : wire;

export interface WireRun {
  text: string;
  escaped: boolean; // one escaped byte, written `\xE9`, or a stray NUL as U+FFFD
}

// `wire` cut into its plain text and one run per escaped byte, spelled.
export function wireRuns(wire: string): WireRun[] {
  const runs: WireRun[] = [];
  let from = 0;
  for (const match of wire.matchAll(ESCAPED_BYTE)) {
    if (match.index > from) runs.push({ text: wire.slice(from, match.index), escaped: false });
    runs.push({ text: match[1] ? `\\x${match[1]}` : REPLACEMENT, escaped: true });
    from = match.index + match[0].length;
  }
  if (from < wire.length) runs.push({ text: wire.slice(from), escaped: false });
  return runs;
}

// Lower case for the text, leaving each escape as it is written.
export const wireLowerCase = (wire: string): string =>
  wire.toLowerCase().replace(/\u0000([0-9a-f]{2})/g, (_, hex: string) => ESCAPE + hex.toUpperCase());

// Each escaped byte as `\xE9`, the way the command-line tool prints it; a stray NUL as U+FFFD.
export const wireSpelling = (wire: string): string =>
  hasEscapedBytes(wire) ? wireRuns(wire).map((run) => run.text).join('') : wire;
