// The interface size: the whole web view scaled to the window, automatically or to a chosen
// level, but never so far that less than 900 × 600 logical points remain for the layout.

import { useEffect, useState } from 'preact/hooks';
import { logicalWindowSize, setWebviewZoom, type LogicalSize } from '../shell/bridge';
import { readStored, safeLocalStorage, writeStored } from '../storage';
import { onMacOS } from '../platform';

export const zoomLevels = [1, 1.1, 1.25, 1.5, 1.75, 2] as const;
export type ZoomChoice = number | 'auto';
export const ZOOM_KEY = 'ui.zoom';
export const ZOOM_CHANGED_EVENT = 'jvq:ui-zoom-changed';

const DESIGN_WIDTH = 1400;
const DESIGN_HEIGHT = 900;
const MIN_WIDTH = 900;
const MIN_HEIGHT = 600;
const AVAILABILITY_MARGIN = 0.05;

export function parseZoomChoice(text: string | null): ZoomChoice {
  if (text === null || text.trim() === '') return 'auto';
  const level = Number(text);
  return (zoomLevels as readonly number[]).includes(level) ? level : 'auto';
}

// Steps of 0.05, from 1 to 2.
export function automaticZoom({ width, height }: LogicalSize): number {
  const zoom = Math.floor(Math.min(width / DESIGN_WIDTH, height / DESIGN_HEIGHT) * 20) / 20;
  return Math.min(2, Math.max(1, zoom));
}

export const cappedLevel = (level: number, { width, height }: LogicalSize): number =>
  Math.max(1, Math.min(level, width / MIN_WIDTH, height / MIN_HEIGHT));

export const maxZoomFor = (size: LogicalSize | null): number => (size ? cappedLevel(2, size) : 2);

export function isLevelAvailable(level: number, max: number): boolean {
  const index = (zoomLevels as readonly number[]).indexOf(level);
  if (index === 0) return true;
  if (index < 0) return false;
  return zoomLevels[index - 1] < max - AVAILABILITY_MARGIN;
}

// The level one step up or down from where the interface is now; a step that would pass an
// unavailable level stays put.
export function steppedLevel(direction: 'up' | 'down', stored: ZoomChoice, lastApplied: number, max: number): number {
  const available = zoomLevels.filter((level) => isLevelAvailable(level, max));
  let current: number;
  if (stored === 'auto') current = lastApplied;
  else if (isLevelAvailable(stored, max)) current = stored;
  else current = available[available.length - 1];
  const candidate =
    direction === 'up'
      ? (zoomLevels.find((level) => level > current) ?? zoomLevels[zoomLevels.length - 1])
      : ([...zoomLevels].reverse().find((level) => level < current) ?? zoomLevels[0]);
  return isLevelAvailable(candidate, max) ? candidate : current;
}

export const zoomFor = (choice: ZoomChoice, size: LogicalSize): number =>
  choice === 'auto' ? automaticZoom(size) : cappedLevel(choice, size);

// The zoom last handed to the web view; the page starts unscaled.
let lastApplied = 1;

async function readSize(): Promise<LogicalSize | null> {
  try {
    return await logicalWindowSize();
  } catch {
    return null;
  }
}

const storedLevel = (): ZoomChoice => parseZoomChoice(readStored(safeLocalStorage(), ZOOM_KEY));

async function maxAllowedZoom(): Promise<number> {
  return maxZoomFor(await readSize());
}

async function apply(): Promise<void> {
  const size = await readSize();
  if (!size) return;
  const zoom = zoomFor(storedLevel(), size);
  if (zoom === lastApplied) return;
  try {
    await setWebviewZoom(zoom);
    lastApplied = zoom;
  } catch {
    // a shell that cannot zoom leaves the page at its size
  }
}

async function setLevel(choice: ZoomChoice): Promise<void> {
  writeStored(safeLocalStorage(), ZOOM_KEY, String(choice));
  window.dispatchEvent(new Event(ZOOM_CHANGED_EVENT));
  await apply();
}

type ZoomAction = 'up' | 'down' | 'auto';
type ShortcutKeys = Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey' | 'altKey'>;

// What a key press asks of the interface size, if anything: the shortcut key with "=" or "+"
// (bigger), "-" (smaller) or "0" (automatic), and no other modifier but Shift.
export function zoomKeyAction(event: ShortcutKeys, commandKey: boolean): ZoomAction | null {
  const shortcut = commandKey ? event.metaKey : event.ctrlKey;
  const other = commandKey ? event.ctrlKey : event.metaKey;
  if (!shortcut || other || event.altKey) return null;
  if (event.key === '=' || event.key === '+') return 'up';
  if (event.key === '-') return 'down';
  if (event.key === '0') return 'auto';
  return null;
}

function onZoomKey(event: KeyboardEvent): void {
  const action = zoomKeyAction(event, onMacOS());
  if (!action) return;
  event.preventDefault();
  if (action === 'auto') {
    void setLevel('auto');
    return;
  }
  void maxAllowedZoom().then((max) => setLevel(steppedLevel(action, storedLevel(), lastApplied, max)));
}

function installZoomKeys(): void {
  window.addEventListener('keydown', onZoomKey);
  const applyUnlessUnscaled = () => {
    if (storedLevel() !== 1) void apply();
  };
  window.addEventListener('resize', applyUnlessUnscaled);
  applyUnlessUnscaled();
}

export const interfaceZoom = { storedLevel, setLevel, maxAllowedZoom, isLevelAvailable, installZoomKeys };

export function useMaxAllowedZoom(): number {
  const [max, setMax] = useState(2);
  useEffect(() => {
    let live = true;
    const update = () => void maxAllowedZoom().then((value) => live && setMax(value));
    update();
    window.addEventListener('resize', update);
    return () => {
      live = false;
      window.removeEventListener('resize', update);
    };
  }, []);
  return max;
}

// The stored choice, following every change made anywhere on the page.
export function useStoredZoomChoice(): ZoomChoice {
  const [stored, setStored] = useState<ZoomChoice>(storedLevel);
  useEffect(() => {
    const follow = () => setStored(storedLevel());
    window.addEventListener(ZOOM_CHANGED_EVENT, follow);
    return () => window.removeEventListener(ZOOM_CHANGED_EVENT, follow);
  }, []);
  return stored;
}
