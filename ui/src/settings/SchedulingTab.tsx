// The Scheduling tab: the cleanup schedule, when it runs next, and saving it.

import { useEffect, useRef, useState } from 'preact/hooks';
import { setCleanupSchedule } from '../shared/commands/wrappers';
import { currentLanguage, t } from '../shared/i18n/i18n';
import { TimeStepper } from './TimeStepper';
import { formNeedsHelper, nextRunText, scheduleFromForm, type CleanupType, type Interval, type ScheduleForm, type ScheduleSteps } from './scheduleModel';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';

const SAVED_MS = 3000;
const s = (key: string, text: string) => t(`settings.scheduling.${key}`, text);

export interface SchedulingTabProps {
  form: ScheduleForm;
  onChange: (form: ScheduleForm) => void;
  now?: () => Date;
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;

export function SchedulingTab({ form, onChange, now = () => new Date() }: SchedulingTabProps) {
  const [saved, setSaved] = useState(false);
  const [warning, setWarning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);

  const set = <K extends keyof ScheduleForm>(key: K, value: ScheduleForm[K]) => onChange({ ...form, [key]: value });
  const setStep = (key: keyof ScheduleSteps, on: boolean) => onChange({ ...form, steps: { ...form.steps, [key]: on } });

  const save = async () => {
    try {
      const answer = await setCleanupSchedule(scheduleFromForm(form));
      setError(null);
      setSaved(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setSaved(false), SAVED_MS);
      setWarning(isRecord(answer) && answer.helper_needed === true && answer.helper_authorized === false);
    } catch (failure) {
      console.error('Failed to save schedule:', failure);
      setWarning(false);
      setError(typeof failure === 'string' ? failure : s('saveFailed', 'Failed to save the cleanup schedule.'));
    }
  };

  const intervals: Array<[Interval, string]> = [['daily', s('daily', 'Daily')], ['weekly', s('weekly', 'Weekly')], ['monthly', s('monthly', 'Monthly')]];
  const types: Array<[CleanupType, string]> = [
    ['smart-care', s('typeSmartCare', 'Smart Care Only')], ['junk', s('typeJunk', 'Junk Only')], ['both', s('typeBoth', 'Both')],
  ];
  const steps: Array<[keyof ScheduleSteps, string]> = [
    ['clear_caches', s('stepClearCaches', 'Clear Caches & Logs')], ['empty_trash', s('stepEmptyTrash', 'Empty Trash')],
    ['flush_dns', s('stepFlushDns', 'Flush DNS')], ['purge_memory', s('stepPurgeMemory', 'Purge Memory')],
  ];
  // Read while rendering, so a change of language redraws it.
  const language = currentLanguage.value;

  return (
    <section class="card settings-section" data-testid="settings-scheduling">
      <h2>{s('heading', 'Scheduled Cleanup')}</h2>
      <label class="settings-check">
        <input type="checkbox" checked={form.enabled} onChange={(e) => set('enabled', e.currentTarget.checked)} />
        {s('enable', 'Enable Scheduled Cleanup')}
      </label>
      {form.enabled && (
        <>
          <fieldset class="settings-radios">
            <legend>{s('interval', 'Interval')}</legend>
            {intervals.map(([id, label]) => (
              <label>
                <input type="radio" name="schedule-interval" checked={form.interval === id} onChange={() => set('interval', id)} />
                {label}
              </label>
            ))}
          </fieldset>
          <div class="settings-time">
            <span>{s('time', 'Time')}</span>
            <TimeStepper label={s('hour', 'Hour')} value={form.hour} max={23} onChange={(hour) => set('hour', hour)} />
            <span>:</span>
            <TimeStepper label={s('minute', 'Minute')} value={form.minute} max={59} onChange={(minute) => set('minute', minute)} />
          </div>
          <fieldset class="settings-radios">
            <legend>{s('cleanupType', 'Cleanup Type')}</legend>
            {types.map(([id, label]) => (
              <label>
                <input type="radio" name="schedule-type" checked={form.cleanup_type === id} onChange={() => set('cleanup_type', id)} />
                {label}
              </label>
            ))}
          </fieldset>
          {form.cleanup_type === 'both' && (
            <fieldset class="settings-radios">
              <legend>{s('steps', 'Steps')}</legend>
              {steps.map(([key, label]) => (
                <label>
                  <input type="checkbox" checked={form.steps[key]} onChange={(e) => setStep(key, e.currentTarget.checked)} />
                  {label}
                </label>
              ))}
            </fieldset>
          )}
          <label class="settings-check">
            <input type="checkbox" checked={form.notify_on_completion} onChange={(e) => set('notify_on_completion', e.currentTarget.checked)} />
            {s('notify', 'Notify me when cleanup completes')}
          </label>
          <p data-testid="next-run">
            <strong>{s('nextRun', 'Next run:')}</strong> {nextRunText(now(), form.interval, form.hour, form.minute, language)}
          </p>
          {formNeedsHelper(form) && (
            <p class="muted" data-testid="helper-note">
              {s('helperNote', 'Flush DNS and Purge Memory need administrator rights. Because a scheduled cleanup runs unattended, saving will prompt you once to authorize these two tasks so they can run without anyone present. Nothing else is granted, and you can remove it any time from Smart Care → Skip password prompts.')}
            </p>
          )}
        </>
      )}
      <div>
        <button type="button" class="button button-primary" onClick={() => void save()} data-testid="save-schedule">
          {s('save', 'Save Schedule')}
        </button>
      </div>
      {saved && (
        <div class="banner banner-info" role="status" data-testid="schedule-saved">
          {s('saved', '✓ Schedule saved — a macOS background job will run the cleanup at the next scheduled time.')}
        </div>
      )}
      {warning && (
        <ErrorBanner testId="schedule-warning">
          {s('helperCancelled', 'Heads up: you cancelled the one-time authorization, so the scheduled run will skip Flush DNS and Purge Memory (those need admin rights and no one is present during a scheduled run). Save the schedule again and approve the prompt to enable them unattended.')}
        </ErrorBanner>
      )}
      <ErrorBanner testId="schedule-error">{error}</ErrorBanner>
    </section>
  );
}
