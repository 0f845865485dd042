// The rows of one junk category as the Junk and Developer Junk views draw them: five before
// "Show All", each with its checkbox, name, Safe or Review badge, description and size.

import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { SafetyTips } from '../shared/blocks/safetyTips';
import { collapsibleList } from '../shared/lists/collapsibleList';
import { ShowAllButton } from '../shared/lists/ShowAllButton';
import { WindowedList } from '../shared/lists/WindowedList';
import type { JunkItem, Selection } from './junkModel';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';

const COLLAPSED_ROWS = 5;
const ROW_HEIGHT = 32;
// Past this many rows an expanded category scrolls inside its card.
const MAX_VISIBLE_ROWS = 12;

export interface JunkItemRowsProps {
  label: string; // the category's, for assistive technology
  items: JunkItem[];
  selection: Selection;
  onSelect: (items: JunkItem[], on: boolean) => void;
  disabled?: boolean;
  rowClass?: string;
  testId: string;
  descriptionTip: 'path' | 'description'; // what hovering the description shows
}

export function JunkItemRows({ label, items, selection, onSelect, disabled, rowClass, testId, descriptionTip }: JunkItemRowsProps) {
  const rows = collapsibleList(items, COLLAPSED_ROWS);
  return (
    <>
      <WindowedList
        class="junk-items"
        label={label}
        items={rows.shown}
        rowHeight={ROW_HEIGHT}
        maxHeight={ROW_HEIGHT * MAX_VISIBLE_ROWS}
        rowKey={(item) => item.path}
        renderRow={(item) => (
          <div class={rowClass ? `junk-item ${rowClass}` : 'junk-item'} data-testid={testId} data-path={item.path}>
            <label>
              <input type="checkbox" checked={selection[item.path] === true} disabled={disabled} onChange={() => onSelect([item], selection[item.path] !== true)} />
              <span class="item-name" title={nameTip(item.path)}>
                <DiskName text={item.name} />
              </span>
            </label>
            <span class={`badge ${item.safe_default ? 'badge-safe' : 'badge-review'}`} title={item.safe_default ? SafetyTips.safe : SafetyTips.review}>
              {item.safe_default ? t('junk.safe', 'Safe') : t('junk.review', 'Review')}
            </span>
            {item.running && (
              <span class="badge badge-running" title={t('junk.runningTip', 'This app is open. Its caches are left unselected; quit it first for a complete clean.')}>
                {t('junk.appRunning', 'App is running')}
              </span>
            )}
            <span class="muted item-description" title={descriptionTip === 'path' ? nameTip(item.path) : wireDisplayText(item.description)}>
              {wireDisplayText(item.description)}
            </span>
            <span class="item-size">{formatBytes(item.size)}</span>
          </div>
        )}
      />
      {rows.collapsible && <ShowAllButton expanded={rows.expanded} hiddenCount={rows.hiddenCount} totalCount={items.length} onToggle={rows.toggle} dock={false} />}
    </>
  );
}
