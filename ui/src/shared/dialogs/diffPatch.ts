// The exported form of a developer-mode cleanup preview: a unified-diff look-alike text file for
// auditing what a cleanup removed. Always English, whatever the page's language, so files from
// different machines compare line by line.

import { formatBytes } from '../commands/format';
import { wireSpelling } from '../names/wireNames';

export interface DiffEntry {
  path: string;
  size: number;
  note?: string;
}

// A name may hold a line break; written raw it would split one entry over two lines, and the
// second could pass for a header or a preserved line. A byte that is not text is written `\xE9`.
const oneLine = (text: string): string => text.replace(/\r/g, '\\r').replace(/\n/g, '\\n');

// On a right-to-left page sizes carry direction isolates, which mean nothing in a text file.
const plainSize = (bytes: number): string => formatBytes(bytes).replace(/[\u2066-\u2069]/g, '');

const entryText = (entry: DiffEntry): string => `${oneLine(wireSpelling(entry.path))} [${plainSize(entry.size)}]`;

export function buildDiffPatch(title: string, removed: readonly DiffEntry[], preserved: readonly DiffEntry[], totalBytes: number, now: Date = new Date()): string {
  const lines = [
    `# ${oneLine(title)} — Brisklane (DRY RUN)`,
    `# Generated ${now.toISOString()}`,
    '--- a/disk (current)',
    '+++ b/disk (after cleanup)',
    ...removed.map((entry) => `- ${entryText(entry)}${entry.note ? `  # ${oneLine(entry.note)}` : ''}`),
    ...preserved.map((entry) => `  ${entryText(entry)}  # ${entry.note ? oneLine(entry.note) : 'preserved'}`),
    '',
    `# ${removed.length} files changed, -${plainSize(totalBytes)} space reclaimed (DRY RUN)`,
  ];
  return `${lines.join('\n')}\n`;
}
