import { describe, expect, it } from 'vitest';
import { onMacOS, shortcutText } from './platform';

describe('the platform the page shows', () => {
  it.each([
    ['a Mac', { platform: 'MacIntel' }, true],
    ['Linux', { platform: 'Linux x86_64' }, false],
    ['a Mac by the client hints', { platform: '', userAgentData: { platform: 'macOS' } }, true],
    ['Linux by the client hints over a Mac platform string', { platform: 'MacIntel', userAgentData: { platform: 'Linux' } }, false],
  ])('tells %s', (_name, nav, mac) => {
    expect(onMacOS(nav as unknown as Navigator)).toBe(mac);
  });

  it('writes a shortcut with Command on a Mac and Ctrl elsewhere', () => {
    expect([shortcutText('K', true), shortcutText('K', false)]).toEqual(['⌘K', 'Ctrl K']);
  });
});
