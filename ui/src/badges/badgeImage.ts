// The square share picture of a badge: its medal, name and earned date on the page's own
// background, as PNG data in base64 for the back end to save in Downloads.

import { WEB_SERVICE_BASE } from '../shared/scan/usageReport';

const SIZE = 1080;
const FONT = '-apple-system, BlinkMacSystemFont, "Segoe UI", system-ui, sans-serif';

export function pngBase64(canvas: HTMLCanvasElement): string {
  return canvas.toDataURL('image/png').replace(/^data:image\/png;base64,/, '');
}

function loadSvg(svg: SVGSVGElement, size: number): Promise<HTMLImageElement> {
  const copy = svg.cloneNode(true) as SVGSVGElement;
  copy.setAttribute('width', String(size));
  copy.setAttribute('height', String(size));
  const markup = new XMLSerializer().serializeToString(copy);
  const image = new Image(size, size);
  image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(markup)}`;
  return image.decode().then(() => image);
}

export async function renderBadgeImage(art: SVGSVGElement, name: string, earnedLine: string): Promise<string> {
  const canvas = document.createElement('canvas');
  canvas.width = SIZE;
  canvas.height = SIZE;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('no canvas');
  const styles = getComputedStyle(document.documentElement);
  const background = styles.getPropertyValue('--bg-elevated').trim() || '#000000';
  const text = styles.getPropertyValue('--text').trim() || '#ffffff';
  ctx.fillStyle = background;
  ctx.fillRect(0, 0, SIZE, SIZE);
  ctx.drawImage(await loadSvg(art, 560), 260, 120, 560, 560);
  ctx.fillStyle = text;
  ctx.textAlign = 'center';
  ctx.font = `bold 64px ${FONT}`;
  ctx.fillText(name, SIZE / 2, 790, 1000);
  ctx.font = `36px ${FONT}`;
  ctx.fillText(earnedLine, SIZE / 2, 860, 1000);
  ctx.fillText(WEB_SERVICE_BASE.replace(/^https:\/\//, ''), SIZE / 2, 980, 1000);
  return pngBase64(canvas);
}
