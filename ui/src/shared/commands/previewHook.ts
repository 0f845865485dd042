// Who wants to know that a file is about to be previewed. The badge rules count previews;
// keeping them behind this hook leaves the command wrappers free of anything but their command.

let hook: (path: string) => void = () => {};

export function setPreviewHook(next: (path: string) => void): void {
  hook = next;
}

export function notePreview(path: string): void {
  try {
    hook(path);
  } catch {
    // counting a preview must never stop the preview
  }
}
