// The picture of a cleanup's result: the space freed in large type and the free space before
// and after as two bars, 1080 × 1350, as PNG data in base64.

import { formatBytes } from '../commands/format';
import { t } from '../i18n/i18n';
import { WEB_SERVICE_BASE } from '../scan/usageReport';

const FONT = '-apple-system, BlinkMacSystemFont, "Segoe UI", system-ui, sans-serif';
const WIDTH = 1080;
const HEIGHT = 1350;

export interface ResultFigures {
  before: number;
  after: number;
  total: number;
}

// Width of a bar's filled part; never narrower than its rounded ends.
export const barWidth = (value: number, total: number): number =>
  total > 0 ? Math.max(36, Math.round((840 * Math.min(value, total)) / total)) : 36;

function roundRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number): void {
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
  ctx.fill();
}

export function renderResultCard({ before, after, total }: ResultFigures): string {
  const canvas = document.createElement('canvas');
  canvas.width = WIDTH;
  canvas.height = HEIGHT;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('no canvas');
  ctx.fillStyle = '#000000';
  ctx.fillRect(0, 0, WIDTH, HEIGHT);
  ctx.fillStyle = '#0b0b0b';
  roundRect(ctx, 60, 60, 960, 1230, 36);

  const centred = (text: string, font: string, colour: string, y: number) => {
    ctx.font = `${font} ${FONT}`;
    ctx.fillStyle = colour;
    ctx.textAlign = 'center';
    ctx.fillText(text, WIDTH / 2, y, 880);
  };
  centred('Brisklane', 'bold 34px', '#ffffff', 160);
  centred(t('share.freed', 'I just freed'), '44px', '#9ca3af', 330);
  centred(formatBytes(Math.max(0, after - before)), 'bold 150px', '#22c55e', 490);
  centred(t('share.onMac', 'on my Mac'), '40px', '#ffffff', 570);

  const bar = (label: string, value: number, y: number, colour: string) => {
    ctx.font = `28px ${FONT}`;
    ctx.fillStyle = '#9ca3af';
    ctx.textAlign = 'left';
    ctx.fillText(label, 120, y);
    ctx.font = `bold 28px ${FONT}`;
    ctx.fillStyle = '#ffffff';
    ctx.textAlign = 'right';
    ctx.fillText(t('share.free', '{{size}} free', { size: formatBytes(value) }), 960, y);
    ctx.fillStyle = '#1a1a1a';
    roundRect(ctx, 120, y + 24, 840, 36, 18);
    ctx.fillStyle = colour;
    roundRect(ctx, 120, y + 24, barWidth(value, total), 36, 18);
  };
  bar(t('share.before', 'Before'), before, 760, '#ef4444');
  bar(t('share.after', 'After'), after, 900, '#22c55e');
  centred(WEB_SERVICE_BASE.replace(/^https:\/\//, ''), 'bold 30px', '#22c55e', 1200);
  return canvas.toDataURL('image/png').replace(/^data:image\/png;base64,/, '');
}
