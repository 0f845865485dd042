import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it } from 'vitest';
import { DEVELOPER_MODE_CHANGED_EVENT, DEVELOPER_MODE_KEY, useDeveloperMode, type DeveloperMode } from '../shared/developer/developerMode';
import { FDA_SKIPPED_KEY, ONBOARDED_KEY, opensFirstRunWizard } from './onboarding';

beforeEach(() => localStorage.clear());

describe('first-run wizard condition', () => {
  it.each([
    ['a first start', {}, false, true],
    ['developer mode stored at load', {}, true, false],
    ['already onboarded', { [ONBOARDED_KEY]: 'true' }, false, false],
    ['access skipped before', { [FDA_SKIPPED_KEY]: 'true' }, false, false],
    ['onboarded with another value', { [ONBOARDED_KEY]: 'yes' }, false, true],
  ])('%s', (_name, stored: Record<string, string>, developerModeAtLoad, opens) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    expect(opensFirstRunWizard(localStorage, developerModeAtLoad)).toBe(opens);
  });

  it('does not open on a later start even when the wizard never recorded its outcome', async () => {
    const host = document.createElement('div');
    let mode!: DeveloperMode;
    const Probe = () => ((mode = useDeveloperMode()), null);
    await act(() => void render(<Probe />, host));
    // The first start wrote the key; the next load finds it.
    expect(localStorage.getItem(DEVELOPER_MODE_KEY)).toBe('0');
    expect(opensFirstRunWizard(localStorage, localStorage.getItem(DEVELOPER_MODE_KEY) !== null)).toBe(false);

    await act(() => void window.dispatchEvent(new CustomEvent(DEVELOPER_MODE_CHANGED_EVENT, { detail: true })));
    expect([mode.enabled, mode.showIntro, localStorage.getItem(DEVELOPER_MODE_KEY)]).toEqual([true, true, '1']);
    await act(() => mode.dismissIntro());
    await act(() => mode.setEnabled(false));
    expect([mode.enabled, mode.showIntro, localStorage.getItem(DEVELOPER_MODE_KEY)]).toEqual([false, false, '0']);
    render(null, host);
  });
});
