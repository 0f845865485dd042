// The shell's Full Disk Access checks: at start, on window focus and whenever the page becomes
// visible again. One check runs at a time; a trigger while one runs is dropped, because its
// answer will be just as current. A failed check leaves the last known answer in place.

export interface AccessCheckDeps {
  check: () => Promise<unknown>;
  onAnswer: (granted: boolean) => void;
}

export function createAccessChecker({ check, onAnswer }: AccessCheckDeps): () => Promise<boolean | null> {
  let running: Promise<boolean | null> | null = null;
  return () => {
    if (running) return running;
    running = check().then(
      (reply) => {
        const granted = reply === true;
        onAnswer(granted);
        return granted;
      },
      () => null,
    ).finally(() => {
      running = null;
    });
    return running;
  };
}

// Runs `check` on focus and on visibilitychange while the document is not hidden.
export function watchAccessTriggers(win: Window, check: () => void): () => void {
  const onVisibility = () => {
    if (win.document.visibilityState !== 'hidden') check();
  };
  win.addEventListener('focus', check);
  win.document.addEventListener('visibilitychange', onVisibility);
  return () => {
    win.removeEventListener('focus', check);
    win.document.removeEventListener('visibilitychange', onVisibility);
  };
}
