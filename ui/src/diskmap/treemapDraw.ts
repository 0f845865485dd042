// Paints one treemap frame from its layout. Names go through fillText only, as their display text,
// isolated (see shared/names), so a name's own direction controls stop at its end; a name that
// is not valid text has its sign before it.

import { displayName, formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { isolate, notTextSign } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';
import { MAP_FONT, type LayerCache, type Size } from './canvas';
import { rgbText } from './colour';
import { nodeWeight } from './scanNode';
import { containerBackground, containerHeader, cutLabel, HEADER_HEIGHT, leafColour, type Tile } from './treemapLayout';

export interface TreemapFrame {
  size: Size;
  tiles: readonly Tile[];
  entrance: number; // 0 … 1
  focusPoint: { x: number; y: number }; // fractions of the canvas
  hover: ReadonlyMap<string, number>;
  hovered: Tile | null;
  focused: Tile | null;
  selectedPath: string | null;
  rtl: boolean;
  accent: string;
}

const SELECTED_OUTLINE = 'rgba(90, 220, 255, 0.95)';

export const tileKey = (tile: Tile): string => `${tile.grouped ? 'other:' : ''}${tile.node.path}`;

function roundedRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number): void {
  const radius = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + radius, y);
  ctx.arcTo(x + w, y, x + w, y + h, radius);
  ctx.arcTo(x + w, y + h, x, y + h, radius);
  ctx.arcTo(x, y + h, x, y, radius);
  ctx.arcTo(x, y, x + w, y, radius);
  ctx.closePath();
}

// The tile's rectangle, `inset` px inside it.
function insetPath(ctx: CanvasRenderingContext2D, tile: Tile, inset: number, radius: number): void {
  const { x, y, w, h } = tile.rect;
  roundedRect(ctx, x + inset, y + inset, Math.max(0, w - 2 * inset), Math.max(0, h - 2 * inset), radius);
}

const leafRadius = (tile: Tile) => (tile.rect.w > 24 && tile.rect.h > 24 ? 6 : 2);

// `cut`, a prefix of `name` that fitText or cutLabel gave, isolated; the "…" of a cut name stays
// outside, after it, so it cannot be turned round with the name.
export function isolatedCut(name: string, cut: string): string {
  if (cut === '') return '';
  if (cut === name) return isolate(name);
  return `${isolate(cut.slice(0, -1))}…`;
}

function tileLabel(tile: Tile, width: number): string {
  const node = tile.node;
  const wire = displayName(node.name, node.path);
  const prefix = `${node.protected ? '🔒 ' : node.is_dir ? '📁 ' : ''}${notTextSign(wire)}`;
  const name = wireDisplayText(wire);
  const cut = cutLabel(prefix + name, width);
  return cut.length <= prefix.length ? cut : prefix + isolatedCut(name, cut.slice(prefix.length));
}

function drawLeaf(ctx: CanvasRenderingContext2D, tile: Tile, rtl: boolean): void {
  const { x, y, w, h } = tile.rect;
  const radius = leafRadius(tile);
  insetPath(ctx, tile, 1, radius);
  ctx.fillStyle = rgbText(leafColour(tile.fam, tile.depth));
  ctx.fill();
  const sheen = ctx.createLinearGradient(0, y, 0, y + Math.min(h, 48));
  sheen.addColorStop(0, 'rgba(255, 255, 255, 0.10)');
  sheen.addColorStop(1, 'rgba(255, 255, 255, 0)');
  ctx.fillStyle = sheen;
  ctx.fill();
  ctx.strokeStyle = 'rgba(0, 0, 0, 0.30)';
  ctx.lineWidth = 1;
  ctx.stroke();
  if (w <= 52 || h <= 28) return;
  ctx.save();
  ctx.beginPath();
  ctx.rect(x, y, w, h);
  ctx.clip();
  ctx.textBaseline = 'top';
  ctx.textAlign = rtl ? 'right' : 'left';
  const textX = rtl ? x + w - 8 : x + 8;
  ctx.shadowColor = 'rgba(0, 0, 0, 0.45)';
  ctx.shadowBlur = 3;
  ctx.font = `bold 11px ${MAP_FONT}`;
  ctx.fillStyle = 'rgba(255, 255, 255, 0.96)';
  ctx.fillText(tileLabel(tile, w), textX, y + 7);
  if (h > 46) {
    const size = formatBytes(nodeWeight(tile.node));
    ctx.font = `10px ${MAP_FONT}`;
    ctx.fillStyle = 'rgba(255, 255, 255, 0.72)';
    ctx.fillText(tile.node.protected ? `${t('treeview.protected', 'Protected')} · ${size}` : size, textX, y + h - 20);
  }
  ctx.restore();
}

// The longest prefix of `text` that fits `width` with "…" after it; nothing when not even one
// character fits.
export function fitText(ctx: CanvasRenderingContext2D, text: string, width: number): string {
  if (ctx.measureText(text).width <= width) return text;
  let low = 0;
  let high = text.length - 1;
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    if (ctx.measureText(`${text.slice(0, middle)}…`).width <= width) low = middle;
    else high = middle - 1;
  }
  return low === 0 ? '' : `${text.slice(0, low)}…`;
}

function folderGlyph(ctx: CanvasRenderingContext2D, x: number, y: number): void {
  ctx.beginPath();
  ctx.moveTo(x, y + 2);
  ctx.lineTo(x + 5, y + 2);
  ctx.lineTo(x + 6.5, y + 3.5);
  ctx.lineTo(x + 14, y + 3.5);
  ctx.lineTo(x + 14, y + 13);
  ctx.lineTo(x, y + 13);
  ctx.closePath();
  ctx.fillStyle = 'rgba(255, 255, 255, 0.92)';
  ctx.fill();
}

function drawContainerHeader(ctx: CanvasRenderingContext2D, tile: Tile, rtl: boolean): void {
  const { x, y, w } = tile.rect;
  ctx.save();
  roundedRect(ctx, x + 1, y + 1, w - 2, HEADER_HEIGHT, 10);
  ctx.clip();
  ctx.fillStyle = rgbText(containerHeader(tile.fam));
  ctx.fillRect(x, y, w, HEADER_HEIGHT + 1);
  const shade = ctx.createLinearGradient(0, y, 0, y + HEADER_HEIGHT);
  shade.addColorStop(0, 'rgba(255, 255, 255, 0.14)');
  shade.addColorStop(1, 'rgba(0, 0, 0, 0.10)');
  ctx.fillStyle = shade;
  ctx.fillRect(x, y, w, HEADER_HEIGHT + 1);
  const withGlyph = w >= 64;
  if (withGlyph) folderGlyph(ctx, rtl ? x + w - 24 : x + 10, y + 8);
  const nameStart = withGlyph ? 34 : 10;
  const wire = displayName(tile.node.name, tile.node.path);
  const name = wireDisplayText(wire);
  const sign = notTextSign(wire);
  const size = formatBytes(nodeWeight(tile.node));
  ctx.font = `bold 11px ${MAP_FONT}`;
  const pillWidth = ctx.measureText(size).width + 16;
  ctx.font = `bold 12px ${MAP_FONT}`;
  const signWidth = ctx.measureText(sign).width;
  const nameWidth = signWidth + ctx.measureText(name).width;
  const roomWithPill = w - nameStart - 10 - pillWidth - 8;
  const pill = roomWithPill >= Math.min(nameWidth, 56);
  const room = (pill ? roomWithPill : w - nameStart - 10) - signWidth;
  ctx.textBaseline = 'middle';
  ctx.fillStyle = 'rgba(255, 255, 255, 0.96)';
  ctx.textAlign = rtl ? 'right' : 'left';
  ctx.fillText(sign + isolatedCut(name, fitText(ctx, name, room)), rtl ? x + w - nameStart : x + nameStart, y + 1 + HEADER_HEIGHT / 2);
  if (pill) {
    const pillX = rtl ? x + 10 : x + w - 10 - pillWidth;
    roundedRect(ctx, pillX, y + 1 + (HEADER_HEIGHT - 18) / 2, pillWidth, 18, 9);
    ctx.fillStyle = 'rgba(0, 0, 0, 0.28)';
    ctx.fill();
    ctx.font = `bold 11px ${MAP_FONT}`;
    ctx.textAlign = 'left';
    ctx.fillStyle = 'rgba(255, 255, 255, 0.96)';
    ctx.fillText(size, pillX + 8, y + 1 + HEADER_HEIGHT / 2);
  }
  ctx.restore();
}

function drawActiveBadge(ctx: CanvasRenderingContext2D, tile: Tile): void {
  const { x, y, w, h } = tile.rect;
  ctx.font = `bold 9px ${MAP_FONT}`;
  const text = 'ACTIVE TARGET';
  const width = ctx.measureText(text).width + 12;
  const bx = x + w - 8 - width;
  const by = y + h - 8 - 16;
  roundedRect(ctx, bx, by, width, 16, 5);
  ctx.fillStyle = 'rgba(20, 150, 190, 0.92)';
  ctx.fill();
  ctx.fillStyle = '#ffffff';
  ctx.textBaseline = 'middle';
  ctx.textAlign = 'left';
  ctx.fillText(text, bx + 6, by + 8);
}

function drawContainer(ctx: CanvasRenderingContext2D, tile: Tile, selected: boolean, rtl: boolean): void {
  ctx.save();
  insetPath(ctx, tile, 1, 10);
  if (selected) {
    ctx.strokeStyle = SELECTED_OUTLINE;
    ctx.lineWidth = 2.5;
    ctx.shadowColor = SELECTED_OUTLINE;
    ctx.shadowBlur = 14;
  } else {
    ctx.strokeStyle = 'rgba(255, 255, 255, 0.12)';
    ctx.lineWidth = 1;
  }
  ctx.stroke();
  ctx.restore();
  if (tile.rect.h > 32) drawContainerHeader(ctx, tile, rtl);
  if (selected && tile.rect.w > 150 && tile.rect.h > 60) drawActiveBadge(ctx, tile);
}

function drawHover(ctx: CanvasRenderingContext2D, tile: Tile, value: number, outline: boolean): void {
  const { y, h } = tile.rect;
  insetPath(ctx, tile, 1, tile.container ? 10 : leafRadius(tile));
  const glow = ctx.createLinearGradient(0, y, 0, y + h);
  glow.addColorStop(0, `rgba(255, 255, 255, ${0.14 * value})`);
  glow.addColorStop(1, 'rgba(255, 255, 255, 0)');
  ctx.fillStyle = glow;
  ctx.fill();
  if (!outline) return;
  insetPath(ctx, tile, 1.5, tile.container ? 10 : leafRadius(tile));
  ctx.strokeStyle = `rgba(255, 255, 255, ${0.72 + 0.24 * value})`;
  ctx.lineWidth = 2;
  ctx.stroke();
}

// Everything but the hover and focus marks: it changes only with the layout or the selection.
function drawTiles(ctx: CanvasRenderingContext2D, frame: TreemapFrame): void {
  const { tiles } = frame;
  for (const tile of tiles) {
    if (!tile.container) continue;
    insetPath(ctx, tile, 1, 10);
    ctx.fillStyle = rgbText(containerBackground(tile.fam));
    ctx.fill();
  }
  for (const tile of tiles) if (!tile.container) drawLeaf(ctx, tile, frame.rtl);
  for (const tile of tiles) if (tile.container) drawContainer(ctx, tile, tile.node.path === frame.selectedPath, frame.rtl);
}

export function drawTreemap(ctx: CanvasRenderingContext2D, frame: TreemapFrame, layers: LayerCache): void {
  const { size, tiles, entrance } = frame;
  const tilesLayer = layers.layer([tiles, frame.selectedPath, frame.rtl], size, (layer) => drawTiles(layer, frame));
  ctx.save();
  if (entrance < 1) {
    const scale = 1 + (1 - entrance) * 0.06;
    const fx = frame.focusPoint.x * size.width;
    const fy = frame.focusPoint.y * size.height;
    ctx.translate(fx, fy);
    ctx.scale(scale, scale);
    ctx.translate(-fx, -fy);
    ctx.globalAlpha = 0.25 + 0.75 * entrance;
  }
  if (tilesLayer) ctx.drawImage(tilesLayer, 0, 0, size.width, size.height);
  else drawTiles(ctx, frame);
  for (const tile of tiles) {
    const value = frame.hover.get(tileKey(tile));
    if (value !== undefined && value > 0) drawHover(ctx, tile, value, tile === frame.hovered);
  }
  if (frame.focused && tiles.includes(frame.focused)) {
    insetPath(ctx, frame.focused, 2, frame.focused.container ? 10 : leafRadius(frame.focused));
    ctx.strokeStyle = frame.accent;
    ctx.lineWidth = 3;
    ctx.stroke();
  }
  ctx.restore();
}
