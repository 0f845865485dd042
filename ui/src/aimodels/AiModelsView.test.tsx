import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { ConfirmHost } from '../shared/dialogs/ConfirmDialog';
import { settle } from '../shared/testing/kit';
import { formatBytes } from '../shared/commands/format';
import { AiModelsView } from './AiModelsView';
import type { AiModel } from './aiModel';

const host = document.createElement('div');
document.body.appendChild(host);

const model = (name: string, size: number, shared: number, extra: Partial<AiModel> = {}): AiModel => ({
  id: `Ollama|/m/${name}`, name, app: 'Ollama', path: `/m/${name}`, size, shared_bytes: shared, last_used_secs: null, incomplete: false, ...extra,
});

function backEnd() {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'scan_ai_models') return [model('llama3:latest', 5000, 4000), model('llama3:8b', 4000, 4000), model('whisper', 700, 0, { incomplete: true })];
      return null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

afterEach(() => {
  act(() => render(null, host));
  setTransport(null);
});

describe('AiModelsView', () => {
  it('scans on the first visit and counts only what removing frees', async () => {
    const calls = backEnd();
    act(() => render(<AiModelsView />, host));
    await settle();
    expect(calls.map(([cmd]) => cmd)).toEqual(['scan_ai_models']);
    expect(host.querySelector('.page-header-subtitle')?.textContent).toBe(`Models found: 3 · ${formatBytes(1700)} you can free`);
    expect(host.querySelectorAll('[data-testid=aimodel]')).toHaveLength(3);
    expect(host.querySelector('[data-id="Ollama|/m/whisper"] .badge')?.textContent).toBe("Download didn't finish");
    expect(host.querySelector('[data-id="Ollama|/m/llama3:8b"] .aimodels-detail')?.textContent).toContain(`shares ${formatBytes(4000)} with another model, which stays`);
  });

  it('removes one model by its id after saying what stays, then looks again', async () => {
    const calls = backEnd();
    act(() => render(<><AiModelsView /><ConfirmHost /></>, host));
    await settle();
    const remove = host.querySelector('[data-id="Ollama|/m/llama3:latest"] .danger') as HTMLButtonElement;
    await act(async () => remove.click());
    expect(document.querySelector('#confirm-title')?.textContent).toBe('Remove \u2068llama3:latest\u2069?');
    expect(document.querySelector('#confirm-message')?.textContent).toBe(
      `${formatBytes(1000)} moves to the Trash. ${formatBytes(4000)} is also used by another model, so it stays. Ollama can download this model again, and Undo in History puts it back.`,
    );
    await act(async () => (document.querySelector('.confirm-card .danger') as HTMLButtonElement).click());
    await settle();
    expect(calls.map(([cmd, args]) => [cmd, args.ids])).toEqual([
      ['scan_ai_models', undefined],
      ['trash_ai_models', ['Ollama|/m/llama3:latest']],
      ['scan_ai_models', undefined],
    ]);
  });
});
