// The Compress view's rules: which listed files a run takes, how a result reads, and the stored level.

export type CompressLevel = 'best' | 'balanced' | 'smallest';
export const COMPRESS_LEVELS: readonly CompressLevel[] = ['best', 'balanced', 'smallest'];
export const LEVEL_KEY = 'compress.level';

export interface MediaRecord {
  path: string;
  name: string;
  size: number;
  kind: 'image' | 'video' | 'unsupported';
}

export interface CompressResult {
  source: string;
  output: string | null;
  original_size: number;
  new_size: number;
  outcome: 'done' | 'not_smaller' | 'failed';
  message?: string | null;
}

export const levelFromStored = (stored: string | null): CompressLevel =>
  COMPRESS_LEVELS.includes(stored as CompressLevel) ? (stored as CompressLevel) : 'balanced';

// New records are appended once; every supported one returned is checked again.
export function addRecords(listed: readonly MediaRecord[], checked: ReadonlySet<string>, added: readonly MediaRecord[]) {
  const known = new Set(listed.map((r) => r.path));
  const records = [...listed, ...added.filter((r) => !known.has(r.path) && (known.add(r.path), true))];
  const nextChecked = new Set(checked);
  for (const r of added) if (r.kind !== 'unsupported') nextChecked.add(r.path);
  return { records, checked: nextChecked };
}

export const workList = (records: readonly MediaRecord[], checked: ReadonlySet<string>, results: Readonly<Record<string, CompressResult>>) =>
  records.filter((r) => checked.has(r.path) && r.kind !== 'unsupported' && results[r.path]?.outcome !== 'done');

export const savedPercent = (result: CompressResult) => Math.round((1 - result.new_size / Math.max(result.original_size, 1)) * 100);
