// Preferences live in the page's local storage, shared by both pages of the application. An
// unreadable value reads as nothing stored and a failed write is dropped: a preference that
// cannot be kept must never stop the page.

export function readStored(storage: Storage | null, key: string): string | null {
  try {
    return storage ? storage.getItem(key) : null;
  } catch {
    return null;
  }
}

// A stored JSON value's fields, or null when nothing is stored, the text is damaged or the value
// is not a record (an array, a single value): each reader then takes its defaults.
export function storedRecord(text: string | null): Record<string, unknown> | null {
  if (!text) return null;
  try {
    const raw: unknown = JSON.parse(text);
    return typeof raw === 'object' && raw !== null && !Array.isArray(raw) ? (raw as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export function writeStored(storage: Storage | null, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // quota or privacy mode: the preference lasts for this page only
  }
}

export function safeLocalStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null; // storage can be refused outright; that reads as nothing stored
  }
}
