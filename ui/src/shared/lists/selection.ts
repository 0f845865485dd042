// A ticked-rows record keyed by path, less one path: what a selection keeps after that item left.
export function withoutKey<V>(record: Readonly<Record<string, V>>, key: string): Record<string, V> {
  const next = { ...record };
  delete next[key];
  return next;
}
