// How the Trash preview sorts paths into groups a person recognises, and the warnings it adds.

export interface DryRunPreview {
  paths: string[];
  total_bytes: number;
  warnings: string[];
}

export type PreviewGroupId = 'caches' | 'logs' | 'repository' | 'dependencies' | 'other';

const rules: ReadonlyArray<[PreviewGroupId, (path: string) => boolean]> = [
  ['caches', (p) => p.includes('Library/Caches')],
  ['logs', (p) => p.includes('Library/Logs')],
  ['repository', (p) => p.includes('.git')],
  ['dependencies', (p) => p.includes('node_modules')],
];

export const groupOf = (path: string): PreviewGroupId => rules.find(([, test]) => test(path))?.[0] ?? 'other';

export function groupPaths(paths: readonly string[]): Array<{ id: PreviewGroupId; paths: string[] }> {
  const groups = new Map<PreviewGroupId, string[]>();
  for (const path of paths) {
    const id = groupOf(path);
    const group = groups.get(id);
    if (group) group.push(path);
    else groups.set(id, [path]);
  }
  // A Map keeps insertion order: groups come in the order of their first path.
  return [...groups].map(([id, grouped]) => ({ id, paths: grouped }));
}

// A reply of another shape becomes an empty preview rather than a crash in the dialog.
export function normalisePreview(value: unknown): DryRunPreview {
  const raw = (typeof value === 'object' && value !== null ? value : {}) as Record<string, unknown>;
  const texts = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
  const bytes = typeof raw.total_bytes === 'number' && raw.total_bytes > 0 ? raw.total_bytes : 0;
  return { paths: texts(raw.paths), total_bytes: bytes, warnings: texts(raw.warnings) };
}

export const touchesRepository = (paths: readonly string[]): boolean =>
  paths.some((p) => p.includes('.git') || p.includes('node_modules'));
