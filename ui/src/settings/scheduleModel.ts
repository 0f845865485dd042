// The schedule as the Scheduling tab edits it, and when its launch agent runs next.

import type { CleanupSchedule } from '../shared/commands/wrappers';
import { t } from '../shared/i18n/i18n';

export type Interval = 'daily' | 'weekly' | 'monthly';
export type CleanupType = 'smart-care' | 'junk' | 'both';

export interface ScheduleSteps {
  clear_caches: boolean;
  empty_trash: boolean;
  flush_dns: boolean;
  purge_memory: boolean;
}

export interface ScheduleForm {
  enabled: boolean;
  interval: Interval;
  hour: number;
  minute: number;
  cleanup_type: CleanupType;
  steps: ScheduleSteps;
  notify_on_completion: boolean;
}

export const defaultScheduleForm = (): ScheduleForm => ({
  enabled: false,
  interval: 'daily',
  hour: 2,
  minute: 0,
  cleanup_type: 'smart-care',
  steps: { clear_caches: true, empty_trash: true, flush_dns: true, purge_memory: true },
  notify_on_completion: true,
});

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const whole = (value: unknown, max: number, fallback: number) =>
  typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= max ? value : fallback;

// The back end's schedule over the view's starting values; `steps` only when it has them.
export function formFromSchedule(value: unknown, start: ScheduleForm = defaultScheduleForm()): ScheduleForm {
  if (!isRecord(value)) return start;
  const intervals: Interval[] = ['daily', 'weekly', 'monthly'];
  const types: CleanupType[] = ['smart-care', 'junk', 'both'];
  const steps = isRecord(value.steps) ? value.steps : null;
  const flag = (key: keyof ScheduleSteps) => (steps && typeof steps[key] === 'boolean' ? (steps[key] as boolean) : start.steps[key]);
  return {
    enabled: value.enabled === true,
    interval: intervals.find((i) => i === value.interval) ?? start.interval,
    hour: whole(value.hour, 23, start.hour),
    minute: whole(value.minute, 59, start.minute),
    cleanup_type: types.find((c) => c === value.cleanup_type) ?? start.cleanup_type,
    steps: steps ? { clear_caches: flag('clear_caches'), empty_trash: flag('empty_trash'), flush_dns: flag('flush_dns'), purge_memory: flag('purge_memory') } : start.steps,
    notify_on_completion: typeof value.notify_on_completion === 'boolean' ? value.notify_on_completion : start.notify_on_completion,
  };
}

// Every field, the four steps always.
export const scheduleFromForm = (form: ScheduleForm): CleanupSchedule => ({ ...form, steps: { ...form.steps } });

// Whether saving asks for the one-time authorisation of the DNS flush and the memory purge.
export const formNeedsHelper = (form: ScheduleForm): boolean =>
  form.enabled && (form.cleanup_type === 'smart-care' || (form.cleanup_type === 'both' && (form.steps.flush_dns || form.steps.purge_memory)));

// The next time the launch agent starts a run, as the agent's calendar has it: daily at the
// time, weekly on Sundays and monthly on the first of the month.
export function nextRun(now: Date, interval: Interval, hour: number, minute: number): Date {
  if (interval === 'monthly') {
    const thisMonth = new Date(now.getFullYear(), now.getMonth(), 1, hour, minute);
    return thisMonth > now ? thisMonth : new Date(now.getFullYear(), now.getMonth() + 1, 1, hour, minute);
  }
  const candidate = new Date(now.getFullYear(), now.getMonth(), now.getDate(), hour, minute);
  if (interval === 'weekly') {
    candidate.setDate(candidate.getDate() + ((7 - candidate.getDay()) % 7));
    if (candidate <= now) candidate.setDate(candidate.getDate() + 7);
    return candidate;
  }
  if (candidate <= now) candidate.setDate(candidate.getDate() + 1);
  return candidate;
}

const twoDigits = (n: number) => String(n).padStart(2, '0');
const sameDay = (a: Date, b: Date) => a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

export function nextRunText(now: Date, interval: Interval, hour: number, minute: number, language: string): string {
  const next = nextRun(now, interval, hour, minute);
  const time = `${twoDigits(hour)}:${twoDigits(minute)}`;
  const tomorrow = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  if (interval === 'daily') {
    if (sameDay(next, now)) return t('settings.scheduling.nextToday', 'Today at {{time}}', { time });
    if (sameDay(next, tomorrow)) return t('settings.scheduling.nextTomorrow', 'Tomorrow at {{time}}', { time });
    const day = new Intl.DateTimeFormat(language, { weekday: 'long' }).format(next);
    return t('settings.scheduling.nextDay', '{{day}} at {{time}}', { day, time });
  }
  const date = new Intl.DateTimeFormat(language, {
    weekday: 'short', month: 'short', day: 'numeric', ...(next.getFullYear() !== now.getFullYear() ? { year: 'numeric' } : {}),
  }).format(next);
  if (sameDay(next, now)) return t('settings.scheduling.nextTodayDate', 'Today ({{date}}) at {{time}}', { date, time });
  return t('settings.scheduling.nextDate', '{{date}} at {{time}}', { date, time });
}
