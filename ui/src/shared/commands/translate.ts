// Back-end messages in the user's language: coded segments are rendered from their code and
// parameters, whole English sentences through the pattern table, anything else unchanged.

import { t } from '../i18n/i18n';
import { wireDisplayText } from '../names/wireNames';
import { matchBackendError } from './backendErrors';

const SEGMENT_START = '\u001eBL';
const SEGMENT_END = '\u001f';

export interface CodedMessage {
  code?: unknown;
  params?: unknown;
  en?: unknown;
  text?: unknown;
  parts?: unknown;
}

export function renderCodedMessage(message: CodedMessage): string {
  const texts: string[] = [];
  if (message.code !== 'group' && typeof message.text === 'string' && message.text !== '') {
    const params = typeof message.params === 'object' && message.params !== null ? (message.params as Record<string, unknown>) : {};
    texts.push(t(`backend.code.${String(message.code)}`, message.text, params));
  }
  if (Array.isArray(message.parts)) {
    for (const part of message.parts)
      if (typeof part === 'object' && part !== null) texts.push(renderCodedMessage(part as CodedMessage));
  }
  return texts.filter((p) => p !== '').join(' ');
}

// Replaces each segment, left to right, by its rendering. A segment whose JSON does not parse
// stays exactly as it came, control bytes included, so nothing the back end said is lost.
export function decodeCodedSegments(text: string): string {
  let out = '';
  let from = 0;
  for (;;) {
    const start = text.indexOf(SEGMENT_START, from);
    if (start < 0) break;
    const end = text.indexOf(SEGMENT_END, start + SEGMENT_START.length);
    if (end < 0) break;
    out += text.slice(from, start);
    const raw = text.slice(start, end + 1);
    try {
      const parsed: unknown = JSON.parse(text.slice(start + SEGMENT_START.length, end));
      out += typeof parsed === 'object' && parsed !== null ? renderCodedMessage(parsed as CodedMessage) : raw;
    } catch {
      out += raw;
    }
    from = end + 1;
  }
  return out + text.slice(from);
}

// A message is for reading only, so a path in it that is not valid text is shown as one.
export function translateBackendMessage<T>(message: T): T | string {
  if (typeof message !== 'string') return message;
  if (message.includes(SEGMENT_START)) return wireDisplayText(decodeCodedSegments(message));
  const match = matchBackendError(message);
  if (!match) return wireDisplayText(message);
  return wireDisplayText(t(`backend.${match.row.key}`, match.row.en, match.params));
}

// Progress payloads whose label is a back-end sentence ("Hashing candidate files…").
export function translateProgressLabel<T>(payload: T): T {
  if (typeof payload !== 'object' || payload === null) return payload;
  const label = (payload as { label?: unknown }).label;
  if (typeof label !== 'string') return payload;
  return { ...payload, label: translateBackendMessage(label) };
}
