// The toolbar's three menus: interface size, language and appearance. Each is an icon button
// opening a list of radio items; a press outside or Escape closes it.

import type { ComponentChildren } from 'preact';
import { useFloatingPanel } from '../floatingPanel';
import { currentLanguage, setLanguage, supportedLanguages, t } from '../i18n/i18n';
import { Icon, type IconName } from '../theme/icons';
import { themes, type ThemeId } from '../theme/themes';
import { interfaceZoom, useMaxAllowedZoom, useStoredZoomChoice, zoomLevels, type ZoomChoice } from './zoom';

interface MenuButtonProps {
  icon: IconName;
  label: string;
  heading: string;
  children: (close: () => void) => ComponentChildren;
}

function MenuButton({ icon, label, heading, children }: MenuButtonProps) {
  const { open, toggle, close, anchor } = useFloatingPanel();
  return (
    <div class="menu-anchor" ref={anchor}>
      <button
        type="button"
        class="icon-button"
        aria-label={label}
        title={label}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={toggle}
      >
        <Icon name={icon} />
      </button>
      {open && (
        <div class="menu" role="menu" aria-label={heading}>
          <div class="menu-heading">{heading}</div>
          {children(close)}
        </div>
      )}
    </div>
  );
}

interface ItemProps {
  checked: boolean;
  disabled?: boolean;
  onChoose: () => void;
  children: ComponentChildren;
}

function RadioItem({ checked, disabled, onChoose, children }: ItemProps) {
  return (
    <button type="button" role="menuitemradio" class="menu-item" aria-checked={checked} disabled={disabled} onClick={onChoose}>
      <span class="menu-item-body">{children}</span>
      <span class="menu-check">{checked && <Icon name="check" />}</span>
    </button>
  );
}

export function InterfaceSizeMenu() {
  const max = useMaxAllowedZoom();
  const stored = useStoredZoomChoice();
  const label = t('settings.general.interfaceSize', 'Interface size');
  const choose = (choice: ZoomChoice, close: () => void) => {
    void interfaceZoom.setLevel(choice);
    close();
  };
  return (
    <MenuButton icon="zoom-in" label={label} heading={label}>
      {(close) => (
        <>
          <RadioItem checked={stored === 'auto'} onChoose={() => choose('auto', close)}>
            {t('settings.general.interfaceSizeAuto', 'Auto (follows window size)')}
          </RadioItem>
          {zoomLevels.map((level) => (
            <RadioItem
              checked={stored === level}
              disabled={!interfaceZoom.isLevelAvailable(level, max)}
              onChoose={() => choose(level, close)}
            >
              {`${Math.round(level * 100)}%`}
            </RadioItem>
          ))}
        </>
      )}
    </MenuButton>
  );
}

export function LanguageMenu() {
  const label = t('language.menuLabel', 'Language');
  const current = currentLanguage.value;
  return (
    <MenuButton icon="globe" label={label} heading={label}>
      {(close) =>
        supportedLanguages.map(({ code, label: name }) => (
          <RadioItem
            checked={current === code}
            onChoose={() => {
              void setLanguage(code);
              close();
            }}
          >
            <span lang={code}>{name}</span>
            <span class="menu-item-code">{code}</span>
          </RadioItem>
        ))
      }
    </MenuButton>
  );
}

const themeIcons: Record<ThemeId, IconName> = {
  white: 'sun', midnight: 'moon', indigo: 'sparkle', ocean: 'waves', graphite: 'graphite',
  forest: 'leaf', aurora: 'sparkles', sunset: 'sunset', blossom: 'flower',
};

export function AppearanceMenu({ theme, setTheme }: { theme: ThemeId; setTheme: (id: ThemeId) => void }) {
  const label = t('appearance.label', 'Appearance');
  return (
    <MenuButton icon="palette" label={label} heading={label}>
      {(close) => (
        <div role="group" aria-label={t('appearance.themes', 'Themes')}>
          {themes.map((entry) => (
            <RadioItem
              checked={theme === entry.id}
              onChoose={() => {
                setTheme(entry.id);
                close();
              }}
            >
              <Icon name={themeIcons[entry.id]} />
              <span class="theme-text">
                <span class="theme-name">{entry.name}</span>
                <span class="theme-description">{entry.description}</span>
              </span>
              <span class="theme-swatches">
                {entry.swatches.map((colour) => (
                  <span class="swatch" style={{ background: colour }} />
                ))}
              </span>
            </RadioItem>
          ))}
        </div>
      )}
    </MenuButton>
  );
}
