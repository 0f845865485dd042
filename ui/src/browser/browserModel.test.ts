import { describe, expect, it } from 'vitest';
import { browserDisplayName, browserTotal, selectAllState, selectionKey, setAllSweepable, sweepSummary, type BrowserPrivacyReport } from './browserModel';

const report = (browser: string, running: boolean): BrowserPrivacyReport => ({
  browser,
  running,
  categories: [
    { id: 'cookies', label: 'Cookies', size: 100, paths: [`/${browser}/Cookies`] },
    { id: 'cache', label: 'Cache', size: 50, paths: [`/${browser}/Cache`, `/${browser}/GPUCache`] },
  ],
});

describe('the browser selection', () => {
  it('drops the categories of a browser that started running after they were ticked', () => {
    const idle = [report('Google Chrome', false), report('Firefox', false)];
    const selection = { 'Google Chrome:cookies': true, 'Firefox:cache': true };
    expect(sweepSummary(idle, selection)).toEqual({ count: 2, bytes: 150, paths: ['/Google Chrome/Cookies', '/Firefox/Cache', '/Firefox/GPUCache'] });

    const chromeStarted = [report('Google Chrome', true), report('Firefox', false)];
    expect(sweepSummary(chromeStarted, selection)).toEqual({ count: 1, bytes: 50, paths: ['/Firefox/Cache', '/Firefox/GPUCache'] });
    expect(selectAllState(chromeStarted, { 'Firefox:cache': true })).toBe('some');
  });

  it('selects all over the browsers that are not running only', () => {
    const reports = [report('Google Chrome', true), report('Firefox', false)];
    const all = setAllSweepable(reports, true);
    expect(all).toEqual({ 'Firefox:cookies': true, 'Firefox:cache': true });
    expect(selectAllState(reports, all)).toBe('all');
    expect(selectAllState(reports, setAllSweepable(reports, false))).toBe('none');
    expect(selectionKey(reports[1], reports[1].categories[0])).toBe('Firefox:cookies');
  });

  it('leaves a kept category out of the selection and the total', () => {
    const firefox: BrowserPrivacyReport = {
      browser: 'Firefox',
      running: false,
      categories: [{ id: 'history', label: 'History', size: 900, paths: ['/ff/places.sqlite'], kept: 'bookmarks' }, ...report('Firefox', false).categories],
    };
    const all = setAllSweepable([firefox], true);
    expect(all).toEqual({ 'Firefox:cookies': true, 'Firefox:cache': true });
    expect(sweepSummary([firefox], { ...all, 'Firefox:history': true }).paths).not.toContain('/ff/places.sqlite');
    expect(browserTotal(firefox)).toBe(150);
  });

  it.each([
    ['safari', 'Safari'], ['chrome', 'Chrome'], ['firefox', 'Firefox'], ['brave', 'Brave'], ['Google Chrome', 'Google Chrome'], ['constructor', 'Constructor'],
  ])('shows %s as %s', (browser, shown) => {
    expect(browserDisplayName(browser)).toBe(shown);
  });
});
