import { describe, expect, it } from 'vitest';
import { formFromSchedule, defaultScheduleForm, nextRun, nextRunText, type Interval } from './scheduleModel';
import { typedValue, wrapped } from './TimeStepper';

// Local times: the agent's calendar is the machine's.
const at = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min);

describe('the next run, as the agent runs it', () => {
  const cases: Array<{ name: string; now: Date; interval: Interval; hour: number; minute: number; next: Date; text: string }> = [
    { name: 'daily, later today', now: at(2026, 3, 4, 1, 0), interval: 'daily', hour: 2, minute: 0, next: at(2026, 3, 4, 2, 0), text: 'Today at 02:00' },
    { name: 'daily at 02:00 seen at 23:00', now: at(2026, 3, 4, 23, 0), interval: 'daily', hour: 2, minute: 0, next: at(2026, 3, 5, 2, 0), text: 'Tomorrow at 02:00' },
    { name: 'daily, the time is now', now: at(2026, 3, 4, 2, 0), interval: 'daily', hour: 2, minute: 0, next: at(2026, 3, 5, 2, 0), text: 'Tomorrow at 02:00' },
    // 4 March 2026 is a Wednesday; the agent runs weekly schedules on Sundays.
    { name: 'weekly, on the coming Sunday', now: at(2026, 3, 4, 10, 0), interval: 'weekly', hour: 3, minute: 30, next: at(2026, 3, 8, 3, 30), text: 'Sun, Mar 8 at 03:30' },
    { name: 'weekly, on a Sunday before the time', now: at(2026, 3, 8, 1, 0), interval: 'weekly', hour: 3, minute: 30, next: at(2026, 3, 8, 3, 30), text: 'Today (Sun, Mar 8) at 03:30' },
    { name: 'weekly, on a Sunday after the time', now: at(2026, 3, 8, 4, 0), interval: 'weekly', hour: 3, minute: 30, next: at(2026, 3, 15, 3, 30), text: 'Sun, Mar 15 at 03:30' },
    { name: 'weekly, 30 December into the next year', now: at(2026, 12, 30, 12, 0), interval: 'weekly', hour: 2, minute: 0, next: at(2027, 1, 3, 2, 0), text: 'Sun, Jan 3, 2027 at 02:00' },
    { name: 'monthly, on the first of next month', now: at(2026, 3, 4, 10, 0), interval: 'monthly', hour: 2, minute: 0, next: at(2026, 4, 1, 2, 0), text: 'Wed, Apr 1 at 02:00' },
    { name: 'monthly, December into January', now: at(2026, 12, 15), interval: 'monthly', hour: 2, minute: 0, next: at(2027, 1, 1, 2, 0), text: 'Fri, Jan 1, 2027 at 02:00' },
  ];
  it.each(cases)('$name', ({ now, interval, hour, minute, next, text }) => {
    expect(nextRun(now, interval, hour, minute)).toEqual(next);
    expect(nextRunText(now, interval, hour, minute, 'en-US')).toBe(text);
  });
});

describe('the time steppers', () => {
  it('wrap around and keep only digits', () => {
    expect(wrapped(23, 1, 23)).toBe(0);
    expect(wrapped(0, -1, 59)).toBe(59);
    expect(typedValue('7a', 59)).toBe(7);
    expect(typedValue('75', 59)).toBe(15);
    expect(typedValue('', 23)).toBe(0);
  });
});

describe('the schedule from the back end', () => {
  it('keeps the starting steps when the stored schedule has none', () => {
    const start = defaultScheduleForm();
    const form = formFromSchedule({ enabled: true, interval: 'weekly', hour: 3, minute: 30, cleanup_type: 'junk', steps: null, notify_on_completion: false }, start);
    expect(form).toEqual({ ...start, enabled: true, interval: 'weekly', hour: 3, minute: 30, cleanup_type: 'junk', notify_on_completion: false });
    expect(formFromSchedule({ ...form, steps: { flush_dns: false } }, start).steps).toEqual({ ...start.steps, flush_dns: false });
    expect(formFromSchedule(null, start)).toBe(start);
  });
});
