import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { fakeBackEnd, mountPoint, settle } from '../shared/testing/kit';
import { BadgesView } from './BadgesView';

const host = mountPoint();
const base = { opted_in: false, local: [1, 44], earned_at: { 1: 1_700_000_000, 44: 1_700_000_500 }, server: null, share_urls: {}, streak: { current: 0, today: false, waiting: false } };
const button = (label: string) => [...host.querySelectorAll('button')].find((b) => b.textContent?.trim() === label)!;

async function show(answer: (cmd: string, args: Record<string, unknown>) => unknown) {
  const calls = fakeBackEnd(answer);
  act(() => render(<BadgesView />, host));
  await settle();
  return calls;
}

describe('the Badges view', () => {
  it('counts only what this Mac may earn itself and marks the server badges while the program is off', async () => {
    await show(() => base);
    expect(host.querySelector('[data-testid="badges-count"]')!.textContent).toBe('1 of 50 earned');
    expect(host.querySelector('[data-badge="1"]')!.classList.contains('earned')).toBe(true);
    expect(host.querySelector('[data-badge="44"]')!.classList.contains('earned')).toBe(false);
    expect(host.querySelector('[data-badge="44"]')!.textContent).toContain('Needs the badge program');
    expect(host.querySelector('[data-testid="badges-streak"]')).toBeNull();
    act(() => button('Earned Badges').click());
    expect([...host.querySelectorAll('.badges-level')].map((s) => s.getAttribute('data-level'))).toEqual(['1']);
  });

  it('turns the program on and shows the streak the web service confirmed', async () => {
    const on = { ...base, opted_in: true, server: { earned: [44], progress: { current_streak: 7, streak: 9, total_days: 20, total_scans: 41 } }, streak: { current: 7, today: true, waiting: false } };
    const calls = await show((cmd) => (cmd === 'set_achievements_opt_in' ? on : base));
    act(() => button('Turn on').click());
    await settle();
    expect(calls).toContainEqual(['set_achievements_opt_in', { on: true }]);
    const streak = host.querySelector('[data-testid="badges-streak"]')!.textContent!;
    expect(streak).toContain('Current streak: 7 days');
    expect(streak).toContain("Today's scan counted");
    expect(streak).toContain('20 active days, 41 scans');
    expect(host.querySelector('[data-testid="badges-count"]')!.textContent).toBe('2 of 50 earned');
    expect(button('Turn off and delete my server data')).toBeDefined();
  });

  it('shows the mapped error and keeps the summary when the switch fails', async () => {
    await show((cmd) => (cmd === 'set_achievements_opt_in' ? Promise.reject('offline') : base));
    act(() => button('Turn on').click());
    await settle();
    expect(host.querySelector('[data-testid="badges-error"]')!.textContent).toBe("You're offline. Connect to the internet and try again.");
    expect(host.querySelector('[data-testid="badges-count"]')!.textContent).toBe('1 of 50 earned');
  });

  it('saves a post link and earns the X badge from the saved links', async () => {
    let saved: Record<string, string> = {};
    const calls = await show((cmd, args) => {
      if (cmd === 'save_achievement_share') saved = { ...saved, [args.platform as string]: args.url as string };
      if (cmd === 'record_achievement') return true;
      return { ...base, share_urls: saved };
    });
    const field = host.querySelector<HTMLInputElement>('[data-platform="x"] input')!;
    field.value = 'https://x.com/me/status/1';
    act(() => void field.dispatchEvent(new Event('input', { bubbles: true })));
    act(() => host.querySelector<HTMLButtonElement>('[data-platform="x"] button:last-of-type')!.click());
    await settle();
    expect(calls).toContainEqual(['save_achievement_share', { platform: 'x', url: 'https://x.com/me/status/1' }]);
    expect(calls).toContainEqual(['record_achievement', { badge: 35 }]);
  });
});
