// The Developer tab: the `jvq` command-line link and developer mode.

import { useEffect, useState } from 'preact/hooks';
import { getCliInstallStatus, installCliSymlink, uninstallCliSymlink } from '../shared/commands/wrappers';
import { copyText } from '../shared/commands/invoke';
import { failureText } from '../shared/commands/failureText';
import { t } from '../shared/i18n/i18n';
import { RichText } from '../shared/i18n/RichText';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';

const d = (key: string, text: string) => t(`settings.developer.${key}`, text);
const PATH_LINE = `echo 'export PATH="$HOME/.local/bin:$PATH"' >> ~/.zshrc && source ~/.zshrc`;
const EXAMPLES = [
  'jvq --help', 'jvq scan --path ~/Desktop', 'jvq duplicates --path ~/Pictures', 'jvq large-files --threshold 100 --age 180',
  'jvq dev-junk --dry-run', 'jvq junk --dry-run', 'jvq insights', 'jvq diff --dry-run', 'jvq delete ~/Downloads/old-installer.dmg',
  'jvq monitor', 'jvq snapshots', 'jvq schedule set daily 02:00', 'jvq schedule off', 'jvq protect add ~/Documents/Taxes', 'jvq protect list',
];

function CopyLine({ text }: { text: string }) {
  return (
    <div class="settings-copy-line">
      <code>{text}</code>
      <button type="button" class="icon-button" title={d('copyTip', 'Copy to clipboard')} aria-label={d('copyTip', 'Copy to clipboard')} onClick={() => void copyText(text)}>
        ⧉
      </button>
    </div>
  );
}

interface Note {
  ok: boolean;
  text: string;
}

function DeveloperToolsCard() {
  const [status, setStatus] = useState<[boolean, boolean, boolean]>([false, false, false]);
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<Note | null>(null);
  const [translocated, localBinOnPath, installed] = status;

  useEffect(() => {
    getCliInstallStatus().then(
      (answer) => {
        if (Array.isArray(answer) && answer.length === 3) setStatus(answer.map((flag) => flag === true) as [boolean, boolean, boolean]);
      },
      () => {},
    );
  }, []);

  const change = async (install: boolean) => {
    setBusy(true);
    setNote(null);
    try {
      const text = String(await (install ? installCliSymlink() : uninstallCliSymlink()));
      setNote({ ok: true, text });
      setStatus([translocated, localBinOnPath, install]);
    } catch (failure) {
      setNote({ ok: false, text: failureText(failure) });
    } finally {
      setBusy(false);
    }
  };

  const needsPathLine = note?.ok === true && !localBinOnPath && note.text.includes('~/.local/bin');
  return (
    <section class="card settings-section" data-testid="developer-tools">
      <h2>{d('toolsHeading', 'Developer Tools')}</h2>
      <p>
        <RichText k="settings.developer.toolsDesc" def="Install the <c>jvq</c> command-line tool for advanced disk analysis and automation." />
      </p>
      {translocated && (
        <ErrorBanner>
          <strong>{d('translocatedTitle', '⚠ App is Translocated')}</strong>
          <p>{d('translocatedBody', 'The app is running from a temporary Gatekeeper quarantine path. The CLI symlink will break when the app restarts.')}</p>
          <p>
            <RichText k="settings.developer.translocatedFix" def="<s>Fix:</s> Move Brisklane.app to /Applications and launch it from there, then try installing the CLI again." />
          </p>
        </ErrorBanner>
      )}
      <p data-testid="cli-status">
        {d('cliStatus', 'CLI Status:')} {installed ? d('installed', '✓ Installed') : d('notInstalled', '✗ Not Installed')}
      </p>
      <div>
        {installed ? (
          <button type="button" class="button" disabled={busy} onClick={() => void change(false)}>
            {busy ? d('uninstalling', 'Uninstalling…') : d('uninstall', 'Uninstall')}
          </button>
        ) : (
          <button type="button" class="button button-primary" disabled={busy} onClick={() => void change(true)}>
            {busy ? d('installing', 'Installing…') : d('install', 'Install')}
          </button>
        )}
      </div>
      {note && (
        <div class={`banner ${note.ok ? 'banner-info' : 'banner-error'}`} role={note.ok ? 'status' : 'alert'} data-testid="cli-note">
          <pre class="settings-note-text">{note.text}</pre>
          {needsPathLine && (
            <>
              <p>{d('copyCommand', 'Copy this command:')}</p>
              <CopyLine text={PATH_LINE} />
            </>
          )}
        </div>
      )}
      {installed && (
        <>
          <h3>{d('exampleUsage', 'Example Usage')}</h3>
          {EXAMPLES.map((line) => (
            <CopyLine text={line} />
          ))}
          <p class="muted">
            <RichText k="settings.developer.moreExamples" def="Run <c>jvq --help</c> to see all 70 examples." />
          </p>
        </>
      )}
    </section>
  );
}

export interface DeveloperTabProps {
  developerMode: boolean;
  onDeveloperMode: (on: boolean) => void;
}

export function DeveloperTab({ developerMode, onDeveloperMode }: DeveloperTabProps) {
  return (
    <>
      <header>
        <h2>{d('heading', 'Developer Settings')}</h2>
        <p class="muted">{d('subheading', 'CLI tools and developer features')}</p>
      </header>
      <DeveloperToolsCard />
      <label class="settings-check">
        <input type="checkbox" checked={developerMode} onChange={(e) => onDeveloperMode(e.currentTarget.checked)} />
        {d('developerMode', 'Enable Developer Mode')}
      </label>
      <p class="muted">
        {d('developerModeDesc', 'Preview destructive operations as a Git-style unified diff before executing — see exactly which paths will be reclaimed and which are preserved.')}
      </p>
    </>
  );
}
