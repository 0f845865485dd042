// The back end answers failures with fixed English sentences. Each row reads its English text
// as a template that must match the whole message; the first matching row names the text key
// under `backend.` that shows the message in the user's language. Order matters: earlier rows
// win ("Failed to open Finder: x" must not fall through to "Failed to open: x").

export interface BackendErrorRow {
  key: string;
  en: string;
  plural?: boolean;
  // The back-end message, where it differs from the English text.
  matches?: RegExp;
}

export const backendErrorTable: readonly BackendErrorRow[] = [
  { key: "pathMissing", en: "Path does not exist: {{p}}" },
  { key: "folderMissing", en: "Folder does not exist: {{p}}" },
  { key: "taskError", en: "Internal task error: {{p}}", matches: /^Task join error: ([\s\S]+)$/ },
  { key: "unknownView", en: "Unknown view: {{p}}" },
  { key: "noHome", en: "Could not determine home directory" },
  { key: "finderStatus", en: "Finder exited with status {{p}}" },
  { key: "bootZero", en: "Boot volume capacity is 0" },
  { key: "openFinder", en: "Failed to open Finder: {{p}}" },
  { key: "openInfo", en: "Failed to open Get Info: {{p}}" },
  { key: "openFolder", en: "Failed to open folder: {{p}}" },
  { key: "openGeneric", en: "Failed to open: {{p}}" },
  { key: "openQuickLook", en: "Failed to launch QuickLook: {{p}}" },
  { key: "writeFile", en: "Could not write file: {{p}}" },
  { key: "badSave", en: "Invalid save location: {{p}}" },
  { key: "closeBrowser", en: "Close {{p}} first — its data files are in use. Quit the browser, then sweep." },
  { key: "noApp", en: "No application is set to open “{{p}}”. Revealed it in Finder instead — right-click it there to choose an app." },
  { key: "trashWarn", en: "Permanently delete {{count}} items from Trash", plural: true, matches: /^Permanently delete (\d+) items? from Trash$/ },
  { key: "smartWarn", en: "Smart Care will clear caches, empty trash, flush DNS, and purge memory" },
  { key: "smartWarnHere", en: "Smart Care will clear caches and empty trash; this system cannot flush DNS or purge memory" },
  { key: "cannotFlushDns", en: "This system cannot flush the DNS cache." },
  { key: "cannotPurgeMemory", en: "This system cannot purge inactive memory." },
  { key: "noHelperHere", en: "This system cannot flush the DNS cache or purge inactive memory, so there is no maintenance helper to install." },
  { key: "cachesClear", en: "Caches already clear; {{count}} protected macOS items left in place (safe to leave).", plural: true,
    matches: /^Caches already clear; (\d+) protected macOS (?:items?|item\(s\)) left in place \(safe to leave\)\.$/ },
  { key: "refuseChat", en: "Refusing to remove {{p}}: not a chat attachment folder or screenshot file" },
  { key: "refuseMail", en: "Refusing to remove {{p}}: not a Mail attachment copy or Photos cache file" },
  { key: "findingImages", en: "Finding images…" },
  { key: "fingerprintImages", en: "Fingerprinting images…" },
  { key: "findingVideos", en: "Finding videos…" },
  { key: "fingerprintVideos", en: "Fingerprinting videos…" },
  { key: "scanningFiles", en: "Scanning files…" },
  { key: "hashing", en: "Hashing candidate files…" },
  { key: "cancelled", en: "Cancelled — no changes were made." },
  { key: "dnsFlushed", en: "DNS cache flushed and inactive memory purged." },
  { key: "quitMail", en: "Quit Mail first, then try again." },
  { key: "noMailIndex", en: "No Mail index found. Mail may be unused, or Brisklane needs Full Disk Access." },
  { key: "mailMoveFail", en: "Couldn't move the Mail index. Check Full Disk Access." },
  { key: "appAbs", en: "App path must be absolute: {{p}}" },
  { key: "appExt", en: "App path must end in .app: {{p}}" },
  { key: "appDots", en: "App path must not contain '..': {{p}}" },
  { key: "noHomeEnv", en: "HOME environment variable is not set" },
  { key: "leftAbs", en: "Leftover path must be absolute: {{p}}" },
  { key: "leftDots", en: "Leftover path must not contain '..': {{p}}" },
  { key: "refuseApple", en: "Refusing to delete Apple system item: {{p}}" },
  { key: "refuseLeft", en: "Refusing to delete protected leftover: {{p}}" },
  { key: "refuseProt", en: "Refusing to uninstall protected app: {{p}}" },
  { key: "refuseSys", en: "Refusing to uninstall system app: {{p}}" },
  { key: "brewFail", en: "Homebrew couldn't update {{p}}: {{q}}" }, // the package name is the shortest text before ": "
  { key: "itemGone", en: "Item no longer exists: {{p}}" },
  { key: "systemProc", en: "{{p}} is a system process and can't be quit." },
  { key: "procNoQuit", en: "That process can't be quit." },
  { key: "ownAppsOnly", en: "Only your own apps can be quit from here." },
  { key: "quitFail", en: "Couldn't quit {{p}}." },
  { key: "notEjectable", en: "Not an ejectable external volume" },
  { key: "noSnapDate", en: "No snapshot date provided." },
  { key: "photosDbMissing", en: "Photos library database not found" },
  { key: "brewName", en: "Invalid Homebrew package name." },
  { key: "noDownloadLink", en: "This app doesn't publish a download link. Open it and use its own Check for Updates." },
  { key: "noUpdateSource", en: "No update source is known for this app." },
  { key: "appChanged", en: "The app changed since the list was loaded. Refresh and try again." },
  { key: "agentManaged", en: "This agent is managed from the app's Settings." },
  { key: "dropApp", en: "Drop an application (.app) to inspect it." },
  { key: "noIp", en: "Couldn't reach the network to look up your public IP." },
  { key: "protectedNoRemove", en: "{{p}} is protected and cannot be removed." },
  { key: "mailNoOpen", en: "could not open mail client" },
  { key: "installCancel", en: "Installation cancelled by user" },
  { key: "notifUnavail", en: "notifications unavailable outside the installed app" },
  { key: "notifDenied", en: "notification permission not granted" },
];

const placeholder = /\{\{(p|q|count)\}\}/g;

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// "{{p}}" and "{{q}}" stand for one or more characters, line breaks included, and take the
// shortest text that lets the rest match; "{{count}}" stands for decimal digits.
export function templatePattern(template: string): RegExp {
  let source = '';
  let last = 0;
  for (const m of template.matchAll(placeholder)) {
    source += escapeRegExp(template.slice(last, m.index)) + (m[1] === 'count' ? '(\\d+)' : '([\\s\\S]+?)');
    last = m.index! + m[0].length;
  }
  return new RegExp(`^${source}${escapeRegExp(template.slice(last))}$`);
}

export interface BackendErrorMatch {
  row: BackendErrorRow;
  params: Record<string, string | number>;
}

const compiled = backendErrorTable.map((row) => ({ row, pattern: row.matches ?? templatePattern(row.en) }));

export function matchBackendError(message: string): BackendErrorMatch | null {
  for (const { row, pattern } of compiled) {
    const m = pattern.exec(message);
    if (!m) continue;
    if (row.plural) return { row, params: { count: Number(m[1]) } };
    const params: Record<string, string> = {};
    if (m[1] !== undefined) params.p = m[1];
    if (m[2] !== undefined) params.q = m[2];
    return { row, params };
  }
  return null;
}
