// The desktop shell's updater, loaded only when the page first checks for an update. The shell
// fetches the release manifest, and downloads, verifies and installs the package; the page only
// asks and shows progress (docs/ui-wire.md, "shell:updater_*").

import { failureText } from '../shared/commands/failureText';
import { invoke, listen } from '../shared/shell/bridge';

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export interface TimeoutOption {
  timeout?: number; // milliseconds
}

export interface Update {
  version: string;
  body: string | null;
  downloadAndInstall(onEvent: (event: DownloadEvent) => void, options?: TimeoutOption): Promise<void>;
  close(): Promise<void>;
}

export const PROGRESS_EVENT = 'updater://progress';

function withTimeout<T>(promise: Promise<T>, ms: number | undefined, what: string): Promise<T> {
  if (!ms) return promise;
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${what} timed out`)), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

function isDownloadEvent(value: unknown): value is DownloadEvent {
  const e = value as { event?: unknown } | null;
  return typeof e === 'object' && e !== null && (e.event === 'Started' || e.event === 'Progress' || e.event === 'Finished');
}

// The failure as text: the shell's sentence, or the JavaScript error's message.

export async function check(options: TimeoutOption = {}): Promise<Update | null> {
  const found = (await withTimeout(invoke('shell:updater_check'), options.timeout, 'The update check')) as { version?: unknown; body?: unknown } | null;
  if (!found || typeof found.version !== 'string') return null;
  return {
    version: found.version,
    body: typeof found.body === 'string' ? found.body : null,
    async downloadAndInstall(onEvent, installOptions = {}) {
      const stop = listen(PROGRESS_EVENT, (payload) => {
        if (isDownloadEvent(payload)) onEvent(payload);
      });
      try {
        await withTimeout(invoke('shell:updater_download_and_install'), installOptions.timeout, 'The update');
      } catch (error) {
        throw new Error(failureText(error));
      } finally {
        stop();
      }
    },
    async close() {},
  };
}
