// The Duplicate Finder's scan, held by the main window so that leaving the view keeps it running
// and keeps its result: the scanning flag, the latest "dup://progress" payload, the groups, the
// mode they were found in, and the current scan identifier.

import { signal } from '@preact/signals';
import { cancelScan, scanDuplicates, scanNameDuplicates } from '../shared/commands/wrappers';
import { newScanId, onDuplicatesProgress } from '../shared/commands/invoke';
import { failureText } from '../shared/commands/failureText';
import { reportUsage } from '../shared/scan/usageReport';
import { SCAN_CANCELLED } from '../shared/scan/scanRunner';
import { contentGroups, nameGroups, type ContentGroup, type DisplayGroup, type MatchMode, type NameGroup } from './duplicatesModel';

export interface DupProgress {
  phase: string;
  label: string;
  done: number;
  total: number;
  elapsed_ms: number;
}

export interface ScanSettings {
  mode: MatchMode;
  paths: string[];
  threshold: number;
  skipDevDirs: boolean;
}

const isProgress = (value: unknown): value is DupProgress =>
  typeof value === 'object' && value !== null && typeof (value as DupProgress).phase === 'string';

// The content scan's reply: the groups, and how many files it could not read (the groups may
// then be incomplete). The name scan reads no file, so it has no such count.
interface ContentScanReply {
  groups: ContentGroup[];
  unread_files: number;
}

export interface FoundGroups {
  groups: DisplayGroup[];
  unreadFiles: number;
}

// One scan call in either mode, its reply in the display shape.
export async function findGroups(settings: ScanSettings, scanId: string): Promise<FoundGroups> {
  if (settings.mode === 'name') {
    const groups = (await scanNameDuplicates(settings.paths, settings.threshold, scanId)) as NameGroup[];
    return { groups: nameGroups(groups, settings.threshold), unreadFiles: 0 };
  }
  const reply = (await scanDuplicates(settings.paths, settings.skipDevDirs, scanId)) as ContentScanReply;
  return { groups: contentGroups(reply.groups), unreadFiles: reply.unread_files };
}

export class DuplicatesScan {
  readonly scanning = signal(false);
  readonly progress = signal<DupProgress | null>(null);
  readonly groups = signal<DisplayGroup[] | null>(null);
  readonly unreadFiles = signal(0);
  readonly resultMode = signal<MatchMode>('exact');
  readonly scanId = signal<string | null>(null);
  readonly error = signal<string | null>(null);
  private unlisten: (() => void) | null = null;

  // Resolves true when this run's groups were stored.
  async run(settings: ScanSettings): Promise<boolean> {
    this.scanning.value = true;
    this.error.value = null;
    this.progress.value = null;
    this.unlisten?.();
    this.unlisten = onDuplicatesProgress((payload) => {
      if (!isProgress(payload)) return;
      this.progress.value = payload.phase === 'done' ? null : payload;
    });
    const scanId = newScanId();
    this.scanId.value = scanId;
    const started = Date.now();
    try {
      const { groups, unreadFiles } = await findGroups(settings, scanId);
      if (this.scanId.value !== scanId) return false;
      this.groups.value = groups;
      this.unreadFiles.value = unreadFiles;
      this.resultMode.value = settings.mode;
      void reportUsage('scan_completed', { scan: 'duplicates' }, { result: groups, secs: (Date.now() - started) / 1000 });
      return true;
    } catch (failure) {
      const message = failureText(failure);
      if (!message.includes(SCAN_CANCELLED) && this.scanId.value === scanId) this.error.value = message;
      return false;
    } finally {
      if (this.scanId.value === scanId) this.stop();
    }
  }

  cancel(): void {
    const running = this.scanId.value;
    this.stop();
    if (running !== null) cancelScan(running).catch(() => {});
  }

  private stop(): void {
    this.unlisten?.();
    this.unlisten = null;
    this.scanId.value = null;
    this.scanning.value = false;
    this.progress.value = null;
  }
}
