import { describe, expect, it } from 'vitest';
import {
  automaticZoom,
  isLevelAvailable,
  maxZoomFor,
  parseZoomChoice,
  steppedLevel,
  zoomKeyAction,
} from './zoom';

describe('interface zoom', () => {
  it('a 1,000 × 700 window zooms to 1 and offers 1.1 but not 1.25', () => {
    const size = { width: 1000, height: 700 };
    const max = maxZoomFor(size);
    expect(automaticZoom(size)).toBe(1);
    expect(max).toBeCloseTo(1.111, 3);
    expect(isLevelAvailable(1.1, max)).toBe(true);
    expect(isLevelAvailable(1.25, max)).toBe(false);
  });

  it.each([
    { name: 'large window in auto', size: { width: 2800, height: 1800 }, zoom: 2 },
    { name: 'steps of 0.05', size: { width: 1680, height: 1050 }, zoom: 1.15 },
    { name: 'never below 1', size: { width: 400, height: 300 }, zoom: 1 },
  ])('automatic zoom: $name', ({ size, zoom }) => {
    expect(automaticZoom(size)).toBe(zoom);
  });

  it('the window size cannot be read: every level is offered', () => {
    expect(maxZoomFor(null)).toBe(2);
  });

  it.each([
    { text: '1.3', choice: 'auto' },
    { text: null, choice: 'auto' },
    { text: 'auto', choice: 'auto' },
    { text: '1.25', choice: 1.25 },
  ])('stored $text reads as $choice', ({ text, choice }) => {
    expect(parseZoomChoice(text)).toBe(choice);
  });

  it.each([
    { name: 'up at the top stays', dir: 'up', stored: 2, last: 2, max: 2, level: 2 },
    { name: 'down at the bottom stays', dir: 'down', stored: 1, last: 1, max: 2, level: 1 },
    { name: 'auto steps from the zoom in use', dir: 'up', stored: 'auto', last: 1.15, max: 2, level: 1.25 },
    { name: 'an unavailable next level keeps the current one', dir: 'up', stored: 1.1, last: 1.1, max: 1.1, level: 1.1 },
    { name: 'an unavailable stored level starts from the largest offered', dir: 'down', stored: 2, last: 1, max: 1.3, level: 1.1 },
  ] as const)('keys: $name', ({ dir, stored, last, max, level }) => {
    expect(steppedLevel(dir, stored, last, max)).toBe(level);
  });
});

describe('zoom keys', () => {
  const press = (key: string, mods: { meta?: boolean; ctrl?: boolean; alt?: boolean } = {}) => ({
    key,
    metaKey: mods.meta ?? false,
    ctrlKey: mods.ctrl ?? false,
    altKey: mods.alt ?? false,
  });

  it.each([
    ['Ctrl and = on Linux', press('=', { ctrl: true }), false, 'up'],
    ['Ctrl and + on Linux', press('+', { ctrl: true }), false, 'up'],
    ['Ctrl and - on Linux', press('-', { ctrl: true }), false, 'down'],
    ['Ctrl and 0 on Linux', press('0', { ctrl: true }), false, 'auto'],
    ['the Super key on Linux', press('=', { meta: true }), false, null],
    ['Ctrl and Alt on Linux', press('-', { ctrl: true, alt: true }), false, null],
    ['Command and - on a Mac', press('-', { meta: true }), true, 'down'],
    ['Control on a Mac', press('-', { ctrl: true }), true, null],
    ['another key', press('9', { ctrl: true }), false, null],
  ] as const)('%s', (_name, event, commandKey, action) => {
    expect(zoomKeyAction(event, commandKey)).toBe(action);
  });
});
