// The Protected Folders tab: paths no scan or cleanup may touch.

import { useEffect, useState } from 'preact/hooks';
import { addProtectedPath, getProtectedPaths, removeProtectedPath } from '../shared/commands/wrappers';
import { PROTECTED_PATHS_CHANGED_EVENT, pickFile, pickFolder } from '../shared/commands/invoke';
import { t } from '../shared/i18n/i18n';
import { DiskName } from '../shared/names/diskNames';

const p = (key: string, text: string) => t(`settings.protected.${key}`, text);
const announce = () => window.dispatchEvent(new CustomEvent(PROTECTED_PATHS_CHANGED_EVENT));
const readPaths = (value: unknown): string[] => (Array.isArray(value) ? value.filter((x): x is string => typeof x === 'string') : []);

export function ProtectedFoldersTab() {
  const [paths, setPaths] = useState<string[]>([]);
  const [typed, setTyped] = useState('');

  const reload = async () => setPaths(readPaths(await getProtectedPaths()));
  useEffect(() => {
    reload().catch((failure) => console.error('Failed to load protected paths:', failure));
  }, []);

  // A typed path is trimmed; a chosen one is sent exactly as the dialog gave it, since a name
  // on disk may end in a blank and one that is not valid text travels escaped.
  const add = async (path: string) => {
    if (path === '') return;
    if (paths.includes(path)) {
      setTyped('');
      return;
    }
    try {
      await addProtectedPath(path);
      await reload();
      setTyped('');
      announce();
    } catch (failure) {
      console.error('Failed to add protected path:', failure);
    }
  };

  const remove = async (path: string) => {
    try {
      await removeProtectedPath(path);
      await reload();
      announce();
    } catch (failure) {
      console.error('Failed to remove protected path:', failure);
    }
  };

  const pick = async (chooser: () => Promise<string | null>) => {
    try {
      const chosen = await chooser();
      if (chosen) await add(chosen);
    } catch (failure) {
      console.error('Failed to pick path:', failure);
    }
  };

  return (
    <section class="card settings-section" data-testid="settings-protected">
      <h2>{p('heading', 'Protected Folders')}</h2>
      <p class="muted">{p('desc', 'Files and folders listed here will never be scanned or deleted by cleanup operations')}</p>
      {paths.length === 0 ? (
        <p class="muted">{p('empty', 'No protected files or folders yet')}</p>
      ) : (
        <ul class="settings-paths" data-testid="protected-list">
          {paths.map((path) => (
            <li>
              <code><DiskName text={path} /></code>
              <button type="button" class="icon-button" title={p('removeTip', 'Remove protected item')} aria-label={p('removeTip', 'Remove protected item')} onClick={() => void remove(path)}>
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      <div class="settings-row">
        <button type="button" class="button" onClick={() => void pick(pickFolder)}>{p('chooseFolder', 'Choose Folder…')}</button>
        <button type="button" class="button" onClick={() => void pick(pickFile)}>{p('chooseFile', 'Choose File…')}</button>
        <span class="muted">{p('orType', 'or type a path')}</span>
      </div>
      <div class="settings-row">
        <input
          type="text"
          class="settings-input"
          placeholder={p('placeholder', 'Enter a file or folder path (e.g., ~/Documents/Important)')}
          value={typed}
          onInput={(e) => setTyped(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void add(typed.trim());
          }}
        />
        <button type="button" class="button button-primary" disabled={typed.trim() === ''} onClick={() => void add(typed.trim())}>
          {t('common.add', 'Add')}
        </button>
      </div>
    </section>
  );
}
