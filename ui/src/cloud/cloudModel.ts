// The records the cloud views receive and the sums both views show. A size view picks which
// of a root's two totals counts: what is downloaded on this machine, or all that is in the cloud.

export type SizeView = 'local' | 'cloud';

export interface LargestLocal {
  name: string;
  path: string;
  local_size: number;
}

export interface LargestCloud {
  name: string;
  path: string;
  size: number;
  local_size: number;
  on_this_mac: boolean;
}

export interface CloudRoot {
  path: string;
  name: string;
  logical_bytes: number;
  local_bytes: number;
  local_files: number;
  online_only_files: number;
  online_only_dirs: number;
  truncated: boolean;
  largest_local: LargestLocal[];
  largest_cloud: LargestCloud[];
}

export interface CloudProvider {
  kind: string;
  label: string;
  app_installed: boolean;
  roots: CloudRoot[];
  can_evict: boolean;
  guidance: string;
}

export interface EvictableFile {
  path: string;
  name: string;
  size: number;
}

export interface EvictReply {
  succeeded: number;
  failed: number;
  estimated_bytes: number;
}

export type Selection = Readonly<Record<string, boolean>>;

export const rootSize = (root: CloudRoot, view: SizeView): number => (view === 'cloud' ? root.logical_bytes : root.local_bytes);

export const rootsSize = (roots: readonly CloudRoot[], view: SizeView): number => roots.reduce((sum, root) => sum + rootSize(root, view), 0);

// A total that leaves something out: a folder could not be walked, or online-only folders were not entered.
export const rootIsPartial = (root: CloudRoot): boolean => root.truncated || root.online_only_dirs > 0;

// The files a root knows of, downloaded or not.
export const rootFileCount = (root: CloudRoot): number => root.local_files + root.online_only_files;

// Providers worth a section: an installed app (even without a folder) or a folder found.
export const shownProviders = (providers: readonly CloudProvider[]): CloudProvider[] =>
  providers.filter((provider) => provider.app_installed || provider.roots.length > 0);

// Every root's largest cloud files as one list, largest first.
export const mergedLargestCloud = (roots: readonly CloudRoot[]): LargestCloud[] =>
  roots.flatMap((root) => root.largest_cloud).sort((a, b) => b.size - a.size);

export const bySizeDescending = (files: readonly EvictableFile[]): EvictableFile[] => [...files].sort((a, b) => b.size - a.size);

export const selectedFiles = (files: readonly EvictableFile[], selection: Selection): EvictableFile[] =>
  files.filter((file) => selection[file.path] === true);

export function selectionState(shown: readonly EvictableFile[], selection: Selection): 'none' | 'some' | 'all' {
  const chosen = shown.filter((file) => selection[file.path] === true).length;
  return chosen === 0 ? 'none' : chosen === shown.length ? 'all' : 'some';
}

export function withAll(selection: Selection, files: readonly EvictableFile[], on: boolean): Selection {
  const next: Record<string, boolean> = { ...selection };
  for (const file of files) next[file.path] = on;
  return next;
}
