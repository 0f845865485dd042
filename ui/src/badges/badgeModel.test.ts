import { describe, expect, it } from 'vitest';
import { badgeSlug, earnedAt, earnedBadges, latestEarned, readSummary, shareBadges, sharePlatforms } from './badgeModel';

const summary = (value: Record<string, unknown>) => readSummary({ opted_in: false, local: [], earned_at: {}, server: null, share_urls: {}, ...value });

describe('the earned set', () => {
  it('ignores a locally recorded server badge until the web service confirms it', () => {
    expect([...earnedBadges(summary({ local: [1, 44] }))]).toEqual([1]);
    expect([...earnedBadges(summary({ local: [1, 44], server: { earned: [44], progress: {} } }))].sort()).toEqual([1, 44]);
  });

  it('shows the grand badge once 1 to 49 are earned, dated with the latest badge', () => {
    const ids = Array.from({ length: 49 }, (_, i) => i + 1);
    const local = ids.filter((id) => id !== 29 && id !== 30 && (id < 39 || id > 48));
    const serverEarned = ids.filter((id) => !local.includes(id));
    const earned_at = Object.fromEntries(ids.map((id) => [String(id), 1000 + id]));
    const full = summary({ local, earned_at, server: { earned: serverEarned, progress: {} } });
    expect(earnedBadges(full).has(50)).toBe(true);
    expect(earnedAt(full, 50)).toBe(1049);
    expect(latestEarned(full, earnedBadges(full))).toBe(49);
    const missingOne = summary({ local: local.filter((id) => id !== 8), earned_at, server: { earned: serverEarned, progress: {} } });
    expect(earnedBadges(missingOne).has(50)).toBe(false);
  });

  it('reads a damaged reply as nothing earned', () => {
    expect(readSummary('nonsense')).toMatchObject({ opted_in: false, local: [], server: null, share_urls: {} });
    expect(readSummary({ local: [1, '2'], share_urls: { x: 5, reddit: 'https://r' } })).toMatchObject({ local: [1], share_urls: { reddit: 'https://r' } });
  });
});

it.each([
  ['Doppelgänger', 'doppelganger'],
  ['Loud & Proud', 'loud-proud'],
  ['200 Club', '200-club'],
  ['7-Day Streak', '7-day-streak'],
  ['  The Oracle!', 'the-oracle'],
])('the badge page of %s is /badge/%s', (name, slug) => {
  expect(badgeSlug(name)).toBe(slug);
});

it('encodes the post and the address into each share page', () => {
  const post = 'Tidy & fast? 100% #mac';
  const address = 'https://brisklane.app/badge/first-byte';
  const urls = Object.fromEntries(sharePlatforms.map((p) => [p.id, p.url(post, address)]));
  expect(sharePlatforms.map((p) => p.id)).toEqual(['x', 'instagram', 'facebook', 'linkedin', 'reddit', 'tiktok', 'threads', 'bluesky', 'peerlist']);
  expect(urls.x).toBe('https://x.com/intent/post?text=Tidy%20%26%20fast%3F%20100%25%20%23mac');
  expect(new URL(urls.facebook).searchParams.get('u')).toBe(address);
  expect(new URL(urls.facebook).searchParams.get('quote')).toBe(post);
  expect(new URL(urls.reddit).searchParams.get('title')).toBe(post);
  expect(new URL(urls.linkedin).searchParams.get('shareActive')).toBe('true');
  expect(urls.instagram).toBe('https://www.instagram.com/');
  expect(urls.peerlist).toBe('https://peerlist.io/scroll');
});

it.each<[string[], number[]]>([
  [['x'], [35]],
  [['peerlist'], [36]],
  [['reddit', 'linkedin', 'threads'], [36, 37]],
  [['reddit'], []],
])('saved links for %j earn %j', (platforms, badges) => {
  expect(shareBadges(Object.fromEntries(platforms.map((p) => [p, 'https://example.org/p'])))).toEqual(badges);
});
