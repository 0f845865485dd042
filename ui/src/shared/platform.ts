// What the page shows of the system it runs on. On macOS the window's shortcuts take Command
// and the computer is a Mac; elsewhere (the Linux window, or a browser on Linux) they take
// Ctrl, as the shell's own shortcuts do, and the computer is called a computer.

export function onMacOS(nav: Navigator = navigator): boolean {
  const hints = nav as Navigator & { userAgentData?: { platform?: string } };
  return /^mac/i.test(hints.userAgentData?.platform ?? nav.platform ?? '');
}

// A shortcut as its key cap reads: "⌘K" on macOS, "Ctrl K" elsewhere.
export const shortcutText = (key: string, mac: boolean = onMacOS()): string => (mac ? `⌘${key}` : `Ctrl ${key}`);
