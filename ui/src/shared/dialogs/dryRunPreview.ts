// What a TrashPreviewDialog shows while a cleaning command's dry run is asked and answered.
//
//   const [preview, previewControl] = dryRunPreview((paths) => cleanJunkItemsDryRun(paths));
//   previewControl.show(paths)   // open in the loading state and ask the dry run for `paths`
//   previewControl.close()       // closed; a reply still on its way is dropped
//   previewControl.retry()       // ask again for the paths the open preview asked about
//   <TrashPreview state={preview} onRetry={previewControl.retry} onCancel={previewControl.close} … />
//
// Each opening is a request of its own: a reply that arrives after its preview was closed or
// opened again is dropped, so the dialog never shows the figures of another selection.

import { useRef, useState } from 'preact/hooks';
import { failureText } from '../commands/failureText';
import { normalisePreview, type DryRunPreview } from './previewGroups';

export interface DryRunPreviewState {
  open: boolean;
  loading: boolean;
  error: string | null;
  preview: DryRunPreview | null;
  requested: string[]; // the paths the open request asked about
}

export interface DryRunPreviewControl {
  show: (paths: string[]) => void;
  close: () => void;
  retry: () => void;
}

export const closedPreview: DryRunPreviewState = { open: false, loading: false, error: null, preview: null, requested: [] };

// Hook: the preview's state and the ways to change it.
export function dryRunPreview(dryRun: (paths: string[]) => Promise<unknown>): [DryRunPreviewState, DryRunPreviewControl] {
  const [state, setState] = useState<DryRunPreviewState>(closedPreview);
  const latest = useRef(0);
  const show = (paths: string[]) => {
    const request = ++latest.current;
    setState({ open: true, loading: true, error: null, preview: null, requested: paths });
    const answer = (next: Partial<DryRunPreviewState>) => {
      if (request === latest.current) setState((current) => ({ ...current, loading: false, ...next }));
    };
    dryRun(paths).then(
      (reply) => answer({ preview: normalisePreview(reply) }),
      (failure) => answer({ error: failureText(failure) }),
    );
  };
  const close = () => {
    latest.current += 1;
    setState(closedPreview);
  };
  return [state, { show, close, retry: () => show(state.requested) }];
}
