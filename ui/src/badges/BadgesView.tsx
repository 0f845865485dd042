// The Badges view: how many of the fifty are earned, the badge program switch, the streaks the
// web service confirmed, every badge by level, and sharing: post texts for the nine networks,
// the links of the user's own posts, and a picture of a badge saved to Downloads.

import './badges.css';
import { useEffect, useRef, useState } from 'preact/hooks';
import { copyText, invokeCommand } from '../shared/commands/invoke';
import { currentLanguage, t } from '../shared/i18n/i18n';
import { PageHeader } from '../shared/blocks/PageHeader';
import { SegmentedControl } from '../shared/blocks/SegmentedControl';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { Modal } from '../shared/dialogs/Modal';
import { WEB_SERVICE_BASE } from '../shared/scan/usageReport';
import { Icon } from '../shared/theme/icons';
import { BadgeArt } from './BadgeArt';
import { BADGE_COUNT, badgeById, badgeCatalog, SERVER_BADGES, type Badge } from './badgeCatalog';
import { renderBadgeImage } from './badgeImage';
import {
  badgePageUrl, earnedAt, earnedBadges, latestEarned, readSummary, shareBadges, sharePlatforms, type AchievementsSummary,
  type SharePlatform,
} from './badgeModel';
import { badgeDesc, badgeErrorText, badgeName, levelName, openShareUrl } from './badgeTexts';
import { BADGE_EARNED_EVENT, BADGE_PROGRESS_EVENT, badgeTracker } from './badgeTracker';

const b = (key: string, fallback: string, params?: Record<string, unknown>) => t(`badges.${key}`, fallback, params);

export function longDate(seconds: number): string {
  const language = currentLanguage.value;
  const locale = Intl.DateTimeFormat.supportedLocalesOf([language]).length > 0 ? language : 'en';
  return new Intl.DateTimeFormat(locale, { dateStyle: 'long', numberingSystem: 'latn' }).format(new Date(seconds * 1000));
}

const POSTS: ReadonlyArray<[string, string]> = [
  ['post.1', 'I’m keeping my Mac tidy with Brisklane and just earned a new badge. {{url}}'],
  ['post.2', 'Fewer caches, more space: my latest Brisklane badge is in. {{url}}'],
  ['post.3', 'Another badge unlocked in Brisklane. My Mac thanks me. {{url}}'],
];

// Copies the post (a convenience: a refused clipboard is no failure) and opens the network's page.
async function share(platform: SharePlatform, post: string, address: string): Promise<void> {
  await copyText(post).catch(() => {});
  await openShareUrl(platform.url(post, address));
}

function StreakCard({ summary }: { summary: AchievementsSummary }) {
  const progress = summary.server?.progress ?? {};
  const current = progress.current_streak ?? summary.streak?.current ?? 0;
  const today = summary.streak ? summary.streak.today : progress.scanned_today === true;
  const status = today
    ? `✓ ${b('stats.todayCounted', "Today's scan counted")}`
    : summary.streak?.waiting
      ? b('stats.todayWaiting', "Today's scan is waiting for the server")
      : current > 0
        ? b('stats.keepGoing', 'Run any scan today to keep it going')
        : b('stats.start', 'Run any scan to start a streak');
  return (
    <div class="card badges-streak" data-testid="badges-streak">
      <h2>{b('stats.title', 'Confirmed by the server')}</h2>
      <p class="badges-streak-current">{b('stats.current', 'Current streak: {{count}} days', { count: current })}</p>
      <p class={today ? 'badges-streak-status done' : 'badges-streak-status'}>{status}</p>
      <p class="muted">
        {b('stats.best', 'Best streak: {{count}} days', { count: progress.streak ?? 0 })}
        {' · '}
        {b('stats.totals', '{{days}} active days, {{scans}} scans', { days: progress.total_days ?? 0, scans: progress.total_scans ?? 0 })}
      </p>
      {typeof progress.active_streak === 'number' && (
        <p class="muted">{b('stats.activeStreak', 'Best active streak: {{streak}} days', { streak: progress.active_streak })}</p>
      )}
      <p class="muted small">
        {b('stats.note', 'Any finished scan counts: disk scans, Smart Care, Duplicates, Junk, Large Files, Developer Junk and Similar Media. Days follow UTC.')}
      </p>
    </div>
  );
}

interface DetailProps {
  badge: Badge;
  earned: boolean;
  at: number | null;
  onClose: () => void;
}

function BadgeDetailDialog({ badge, earned, at, onClose }: DetailProps) {
  const [note, setNote] = useState<{ ok: boolean; text: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const art = useRef<HTMLDivElement>(null);
  const name = badgeName(badge);
  const address = badgePageUrl(badge.name);
  const post = b('detail.post', 'I earned the “{{name}}” badge in Brisklane. {{url}}', { name, url: address });
  const earnedLine = at !== null ? b('detail.earnedOn', 'Earned on {{date}}', { date: longDate(at) }) : '';

  const saveImage = async () => {
    const svg = art.current?.querySelector('svg');
    if (!svg) return;
    setBusy(true);
    try {
      await invokeCommand('save_badge_image', { badge: badge.id, pngBase64: await renderBadgeImage(svg, name, earnedLine) });
      setNote({ ok: true, text: b('share.saved', 'Saved to your Downloads folder.') });
    } catch {
      setNote({ ok: false, text: b('err.other', 'Something went wrong. Try again in a moment.') });
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal onDismiss={onClose}>
      <div class="modal-card badge-detail" role="dialog" aria-modal="true" aria-labelledby="badge-detail-name" data-testid="badge-detail">
        <div class="badge-detail-art" ref={art}>
          <BadgeArt id={badge.id} earned={earned} size={128} />
        </div>
        <h2 id="badge-detail-name">{name}</h2>
        <p>{badgeDesc(badge)}</p>
        <p class="muted">{earned && at !== null ? earnedLine : b('detail.notEarned', 'Not earned yet')}</p>
        {earned && (
          <div class="badge-detail-share">
            <h3>{b('detail.share', 'Share this badge')}</h3>
            <div class="badge-share-buttons">
              {sharePlatforms.map((platform) => (
                <button type="button" class="button" onClick={() => share(platform, post, address).catch(() => setNote({ ok: false, text: badgeErrorText(null) }))}>
                  {platform.label}
                </button>
              ))}
            </div>
            <p class="muted small">{b('share.manual', "Instagram, TikTok and Peerlist can't be filled in for you: the text is copied, so just paste it.")}</p>
            <p class="muted small">{b('detail.imageNote', 'For Instagram and TikTok, use Save image and add it to your post.')}</p>
            <button type="button" class="button" disabled={busy} onClick={() => void saveImage()}>
              {b('detail.saveImage', 'Save image')}
            </button>
            {note && <p class={note.ok ? 'badge-note ok' : 'badge-note error'} role="status">{note.text}</p>}
          </div>
        )}
        <div class="modal-actions">
          <button type="button" class="button" data-autofocus onClick={onClose}>
            {t('common.close', 'Close')}
          </button>
        </div>
      </div>
    </Modal>
  );
}

interface ShareCardProps {
  summary: AchievementsSummary;
  earned: ReadonlySet<number>;
  links: Record<string, string>;
  onLink: (platform: string, text: string) => void;
  onSave: (platform: string) => void;
  busy: boolean;
  onError: (text: string) => void;
}

function ShareCard({ summary, earned, links, onLink, onSave, busy, onError }: ShareCardProps) {
  const [postIndex, setPostIndex] = useState(0);
  const latest = latestEarned(summary, earned);
  const latestBadge = latest !== null ? badgeById(latest) : undefined;
  const address = latestBadge ? badgePageUrl(latestBadge.name) : WEB_SERVICE_BASE;
  const [key, fallback] = POSTS[postIndex];
  const post = b(key, fallback, { url: address });
  return (
    <div class="card badges-share" data-testid="badges-share">
      <h2>{b('share.title', 'Share')}</h2>
      <SegmentedControl role="group" aria-label={b('share.title', 'Share')}>
        {POSTS.map((_, i) => (
          <button type="button" class={`button${i === postIndex ? ' active' : ''}`} aria-pressed={i === postIndex} onClick={() => setPostIndex(i)}>
            {b('share.postN', 'Post {{n}}', { n: i + 1 })}
          </button>
        ))}
      </SegmentedControl>
      <p class="badges-share-post">{post}</p>
      <div class="badges-share-rows">
        {sharePlatforms.map((platform) => (
          <div class="badges-share-row" data-platform={platform.id}>
            <button type="button" class="button" disabled={busy} onClick={() => share(platform, post, address).catch(() => onError(badgeErrorText(null)))}>
              {b('share.on', 'Share on {{name}}', { name: platform.label })}
            </button>
            <input
              type="url"
              class="input"
              placeholder={b('share.link', 'Link to your post')}
              aria-label={b('share.linkOn', 'Link to your post on {{name}}', { name: platform.label })}
              value={links[platform.id] ?? ''}
              onInput={(event) => onLink(platform.id, (event.target as HTMLInputElement).value)}
            />
            <button type="button" class="button" disabled={busy} onClick={() => onSave(platform.id)}>
              {b('share.save', 'Save')}
            </button>
          </div>
        ))}
      </div>
      <p class="muted small">{b('share.manual', "Instagram, TikTok and Peerlist can't be filled in for you: the text is copied, so just paste it.")}</p>
    </div>
  );
}

export function BadgesView() {
  const [summary, setSummary] = useState<AchievementsSummary | null>(null);
  const [links, setLinks] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [onlyEarned, setOnlyEarned] = useState(false);
  const [open, setOpen] = useState<number | null>(null);

  const load = async (copyLinks: boolean) => {
    try {
      const next = readSummary(await invokeCommand('get_achievements'));
      setSummary(next);
      if (copyLinks) setLinks({ ...next.share_urls });
      return next;
    } catch (failure) {
      setError(badgeErrorText(failure));
      return null;
    }
  };

  useEffect(() => {
    void load(true);
    const earned = () => void load(true);
    const progress = () => void load(false);
    window.addEventListener(BADGE_EARNED_EVENT, earned);
    window.addEventListener(BADGE_PROGRESS_EVENT, progress);
    return () => {
      window.removeEventListener(BADGE_EARNED_EVENT, earned);
      window.removeEventListener(BADGE_PROGRESS_EVENT, progress);
    };
  }, []);

  // One action at a time; a reply that is a summary replaces the shown one.
  const act = async (work: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      const answer = await work();
      if (answer && typeof answer === 'object') setSummary(readSummary(answer));
    } catch (failure) {
      setError(badgeErrorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const toggleProgram = () => act(() => invokeCommand('set_achievements_opt_in', { on: !summary?.opted_in }));

  const saveLink = (platform: string) =>
    act(async () => {
      await invokeCommand('save_achievement_share', { platform, url: links[platform] ?? '' });
      const next = readSummary(await invokeCommand('get_achievements'));
      await Promise.all(shareBadges(next.share_urls).map(badgeTracker.awardBadge));
      return next;
    });

  const earned = summary ? earnedBadges(summary) : new Set<number>();
  const levels = [...new Set(badgeCatalog.map((badge) => badge.level))];
  const shownLevels = levels.filter((level) => !onlyEarned || badgeCatalog.some((badge) => badge.level === level && earned.has(badge.id)));
  const openBadge = open !== null ? badgeById(open) : undefined;

  return (
    <div class="view badges-view">
      <PageHeader
        icon={<Icon name="check" size={22} />}
        title={b('title', 'Badges')}
        subtitle={b('subtitle', 'Milestones you have reached while keeping this Mac tidy')}
      />
      <div class="card badges-count">
        <p data-testid="badges-count">{b('count', '{{n}} of 50 earned', { n: earned.size })}</p>
        <progress max={BADGE_COUNT} value={earned.size} aria-label={b('progress', 'Badge progress')} />
      </div>
      <div class="card badges-optin">
        <h2>{b('optin.title', 'Badge program')}</h2>
        <p class="muted">
          {b('optin.body', "Turn this on to count days and streaks. It sends this Mac's ID, badge numbers, scan totals and a hashed network ID. Never file names or paths. Days only count from when you turn it on.")}
        </p>
        <button type="button" class={summary?.opted_in ? 'button' : 'button button-primary'} disabled={busy || !summary} onClick={() => void toggleProgram()} data-testid="badges-optin">
          {summary?.opted_in ? b('optin.off', 'Turn off and delete my server data') : b('optin.on', 'Turn on')}
        </button>
      </div>
      <ErrorBanner testId="badges-error">{error}</ErrorBanner>
      {summary?.server && <StreakCard summary={summary} />}
      <SegmentedControl role="group" aria-label={t('audit.badgeFilter', 'Show badges')}>
        <button type="button" class={`button${!onlyEarned ? ' active' : ''}`} aria-pressed={!onlyEarned} onClick={() => setOnlyEarned(false)}>
          {t('audit.allBadges', 'All Badges')}
        </button>
        <button type="button" class={`button${onlyEarned ? ' active' : ''}`} aria-pressed={onlyEarned} onClick={() => setOnlyEarned(true)}>
          {t('audit.earnedBadges', 'Earned Badges')}
        </button>
      </SegmentedControl>
      {onlyEarned && earned.size === 0 && <p class="muted">{t('audit.noEarnedBadges', 'Your earned badges will appear here.')}</p>}
      {shownLevels.map((level) => (
        <section class="badges-level" data-level={level}>
          <h2>{levelName(level)}</h2>
          <div class="badges-grid">
            {badgeCatalog
              .filter((badge) => badge.level === level && (!onlyEarned || earned.has(badge.id)))
              .map((badge) => {
                const has = earned.has(badge.id);
                return (
                  <button type="button" class={has ? 'badge-tile earned' : 'badge-tile'} data-badge={badge.id} onClick={() => setOpen(badge.id)}>
                    <BadgeArt id={badge.id} earned={has} size={80} />
                    <span class="badge-tile-name">{badgeName(badge)}</span>
                    <span class="badge-tile-desc">{badgeDesc(badge)}</span>
                    {has ? (
                      <span class="badge-tile-mark" title={b('earnedTip', 'Badge earned')}>
                        <Icon name="check" size={14} />
                      </span>
                    ) : (
                      <span class="badge-tile-mark" title={b('lockedTip', 'Not earned yet')}>
                        <Icon name="lock" size={14} />
                      </span>
                    )}
                    {SERVER_BADGES.has(badge.id) && !summary?.opted_in && <span class="badge-tile-note">{b('needsOptIn', 'Needs the badge program')}</span>}
                  </button>
                );
              })}
          </div>
        </section>
      ))}
      {summary && (
        <ShareCard
          summary={summary}
          earned={earned}
          links={links}
          onLink={(platform, text) => setLinks((all) => ({ ...all, [platform]: text }))}
          onSave={(platform) => void saveLink(platform)}
          busy={busy}
          onError={setError}
        />
      )}
      {openBadge && summary && (
        <BadgeDetailDialog badge={openBadge} earned={earned.has(openBadge.id)} at={earnedAt(summary, openBadge.id)} onClose={() => setOpen(null)} />
      )}
    </div>
  );
}
