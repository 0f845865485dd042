// Keyboard rules the disk-map views share.

// Keys typed into a field belong to the field.
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  const tag = target.tagName;
  return tag === 'TEXTAREA' || (tag === 'INPUT' && !['checkbox', 'radio', 'button'].includes((target as HTMLInputElement).type));
}

// Shortcuts with a modifier belong to the browser or the page, not to the map.
export const hasCommandModifier = (event: KeyboardEvent): boolean => event.altKey || event.ctrlKey || event.metaKey;
