// Settings: every preference of the application in five tabs. The low-disk threshold, the
// notification permission and the schedule are read once, at mount and in that order.

import type { ComponentChildren } from 'preact';
import './settings.css';
import { useEffect, useState } from 'preact/hooks';
import { getCleanupSchedule, getLowDiskThreshold, getNotificationPermissionStatus } from '../shared/commands/wrappers';
import { t } from '../shared/i18n/i18n';
import { PageHeader } from '../shared/blocks/PageHeader';
import { SegmentedControl } from '../shared/blocks/SegmentedControl';
import type { ThemeId } from '../shared/theme/themes';
import type { DeveloperMode } from '../shared/developer/developerMode';
import { AboutTab } from './AboutTab';
import { DeveloperTab } from './DeveloperTab';
import { GeneralTab } from './GeneralTab';
import { ProtectedFoldersTab } from './ProtectedFoldersTab';
import { SchedulingTab } from './SchedulingTab';
import { defaultScheduleForm, formFromSchedule, type ScheduleForm } from './scheduleModel';
import { readLowDiskThreshold } from '../main/lowDiskThreshold';

const TABS = ['general', 'scheduling', 'protected', 'developer', 'about'] as const;
type Tab = (typeof TABS)[number];

const tabLabel = (tab: Tab): string =>
  ({
    general: t('settings.tabs.general', 'General'),
    scheduling: t('settings.tabs.scheduling', 'Scheduling'),
    protected: t('settings.tabs.protected', 'Protected Folders'),
    developer: t('settings.tabs.developer', 'Developer'),
    about: t('settings.tabs.about', 'About'),
  })[tab];

export interface SettingsViewProps {
  theme: ThemeId;
  onThemeChange: (id: ThemeId) => void;
  developer: Pick<DeveloperMode, 'enabled' | 'setEnabled'>;
  updateError?: string | null;
  // The check for the application's own update, shown in About.
  updateButton?: ComponentChildren;
  now?: () => Date;
}

export function SettingsView({ theme, onThemeChange, developer, updateError = null, updateButton, now }: SettingsViewProps) {
  const [tab, setTab] = useState<Tab>('general');
  const [threshold, setThreshold] = useState(() => readLowDiskThreshold());
  const [permission, setPermission] = useState<string | null>(null);
  const [schedule, setSchedule] = useState<ScheduleForm>(defaultScheduleForm);

  useEffect(() => {
    void (async () => {
      try {
        const stored = await getLowDiskThreshold();
        if (typeof stored === 'number') setThreshold(stored);
      } catch (failure) {
        console.error('Failed to load settings:', failure);
        return;
      }
      try {
        setPermission(String(await getNotificationPermissionStatus()));
      } catch {
        // unknown: the notifications box starts checked
      }
      try {
        const stored = await getCleanupSchedule();
        setSchedule((form) => formFromSchedule(stored, form));
      } catch (failure) {
        console.error('Failed to load settings:', failure);
      }
    })();
  }, []);

  return (
    <div class="view settings-view" data-tab={tab}>
      <PageHeader title={t('settings.title', 'Settings')} />
      <SegmentedControl class="settings-tabs" role="tablist" aria-label={t('settings.title', 'Settings')}>
        {TABS.map((id) => (
          <button type="button" role="tab" aria-selected={id === tab} class={id === tab ? 'active' : undefined} onClick={() => setTab(id)}>
            {tabLabel(id)}
          </button>
        ))}
      </SegmentedControl>
      {tab === 'general' && <GeneralTab theme={theme} onThemeChange={onThemeChange} threshold={threshold} permission={permission} onPermission={setPermission} />}
      {tab === 'scheduling' && <SchedulingTab form={schedule} onChange={setSchedule} now={now} />}
      {tab === 'protected' && <ProtectedFoldersTab />}
      {tab === 'developer' && <DeveloperTab developerMode={developer.enabled} onDeveloperMode={developer.setEnabled} />}
      {tab === 'about' && <AboutTab updateError={updateError} updateButton={updateButton} />}
    </div>
  );
}
