// The treemap: one folder of the scanned tree on a canvas, two levels at once. It lays out, draws
// and reports; the disk-map session decides what drilling, selecting and the menu do.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { displayName, formatBytes, formatPercent } from '../shared/commands/format';
import { DiskName, notTextTip } from '../shared/names/diskNames';
import { hasEscapedBytes } from '../shared/names/wireNames';
import { passedDragThreshold, type DragToQueue } from '../shared/queue/dragToQueue';
import { sharePercent, treemapFocusLine, treemapLabel } from './announcements';
import { canvasPoint, fadeValues, frameStep, isRtl, LayerCache, markLayoutPainted, prefersReducedMotion, prepareCanvas, stepSpring, useBoxSize, type Spring } from './canvas';
import { hasCommandModifier } from './keys';
import { nodeWeight, type ScanNode } from './scanNode';
import { drawTreemap, tileKey } from './treemapDraw';
import { arrowTarget, buildTreemapTiles, hitTile, type Arrow, type Tile } from './treemapLayout';

export interface TreemapProps {
  node: ScanNode;
  onDrillDown: (node: ScanNode) => void;
  onContextMenu: (node: ScanNode, x: number, y: number) => void;
  selectedPath: string | null;
  onSelect: (node: ScanNode) => void;
  onQuickLook: (node: ScanNode) => void;
  onNavigateUp?: () => void;
  minTileBytes?: number;
  basket?: DragToQueue;
}

const HOVER_TAU_MS = 1000 / 22;
const HOVER_REST = 0.001;
const TOOLTIP_W = 320;
const TOOLTIP_H = 150;

interface Motion {
  entrance: Spring;
  hover: Map<string, number>;
  focusPoint: { x: number; y: number };
  last: number | null;
  frame: number;
}

interface Press {
  x: number;
  y: number;
  tile: Tile | null;
  dragging: boolean;
}

const ARROWS: ReadonlySet<string> = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown']);

function accentColour(element: Element | null): string {
  const value = element ? getComputedStyle(element).getPropertyValue('--accent-hover').trim() : '';
  return value || 'Highlight';
}

export function tooltipPosition(x: number, y: number, width: number, height: number): { left: number; top: number } {
  let left = x + 16;
  let top = y + 16;
  if (left + TOOLTIP_W > width) left = x - 16 - TOOLTIP_W;
  if (top + TOOLTIP_H > height) top = y - 16 - TOOLTIP_H;
  return { left: Math.max(8, left), top: Math.max(8, top) };
}

export function Treemap(props: TreemapProps) {
  const { node, selectedPath, minTileBytes = 0 } = props;
  const box = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const size = useBoxSize(box);
  const tiles = useMemo(
    () => (size.width > 0 && size.height > 0 ? buildTreemapTiles(node, { x: 0, y: 0, w: size.width, h: size.height }, minTileBytes) : []),
    [node, size.width, size.height, minTileBytes],
  );
  const topTiles = useMemo(() => tiles.filter((tile) => tile.depth === 0), [tiles]);
  const [hovered, setHovered] = useState<Tile | null>(null);
  const [pointer, setPointer] = useState<{ x: number; y: number } | null>(null);
  const [focused, setFocused] = useState<number | null>(null);
  const motion = useRef<Motion>({ entrance: { value: 1, velocity: 0 }, hover: new Map(), focusPoint: { x: 0.5, y: 0.5 }, last: null, frame: 0 });
  const press = useRef<Press | null>(null);
  const suppressClick = useRef(false);
  const shownPath = useRef<string | null>(null);
  const paintedLayout = useRef<unknown>(null);
  const layers = useRef(new LayerCache());
  const latest = useRef({ tiles, hovered, focused: null as Tile | null, selectedPath, size });
  latest.current = { tiles, hovered, focused: focused === null ? null : topTiles[focused] ?? null, selectedPath, size };

  const paint = () => {
    const element = canvas.current;
    const { size: now } = latest.current;
    if (!element || now.width === 0 || now.height === 0) return;
    const ctx = prepareCanvas(element, now);
    if (!ctx) return;
    drawTreemap(ctx, {
      size: now,
      tiles: latest.current.tiles,
      entrance: motion.current.entrance.value,
      focusPoint: motion.current.focusPoint,
      hover: motion.current.hover,
      hovered: latest.current.hovered,
      focused: latest.current.focused,
      selectedPath: latest.current.selectedPath,
      rtl: isRtl(),
      accent: accentColour(box.current),
    }, layers.current);
    markLayoutPainted(paintedLayout, latest.current.tiles);
  };

  const tick = (now: number) => {
    const m = motion.current;
    const step = frameStep(now, m.last);
    m.last = now;
    const hoverKey = latest.current.hovered ? tileKey(latest.current.hovered) : null;
    let moving = false;
    if (prefersReducedMotion()) {
      m.entrance = { value: 1, velocity: 0 };
      m.hover = new Map(hoverKey ? [[hoverKey, 1]] : []);
    } else {
      moving = stepSpring(m.entrance, 1, step);
      moving = fadeValues(m.hover, hoverKey, step, HOVER_TAU_MS, HOVER_REST) || moving;
    }
    paint();
    if (moving) m.frame = requestAnimationFrame(tick);
    else {
      m.frame = 0;
      m.last = null;
    }
  };

  const schedule = () => {
    if (motion.current.frame === 0) motion.current.frame = requestAnimationFrame(tick);
  };

  // A new folder springs in from the tile that was opened.
  useLayoutEffect(() => {
    if (shownPath.current !== null && shownPath.current !== node.path) motion.current.entrance = { value: 0, velocity: 0 };
    shownPath.current = node.path;
    setFocused(null);
  }, [node.path]);
  useEffect(() => {
    setHovered(null);
    setPointer(null);
  }, [tiles]);
  useEffect(schedule, [tiles, hovered, focused, selectedPath, size]);
  useEffect(() => () => cancelAnimationFrame(motion.current.frame), []);

  const focusAtCentre = (tile: Tile) => {
    const { width, height } = latest.current.size;
    if (width > 0 && height > 0)
      motion.current.focusPoint = { x: (tile.rect.x + tile.rect.w / 2) / width, y: (tile.rect.y + tile.rect.h / 2) / height };
  };

  const open = (tile: Tile) => {
    const target = tile.node.is_dir && !tile.grouped ? tile.node : tile.parent?.is_dir ? tile.parent : null;
    if (!target) {
      props.onSelect(tile.node);
      return;
    }
    props.onSelect(target);
    focusAtCentre(tile);
    props.onDrillDown(target);
  };

  const onPointerMove = (event: PointerEvent) => {
    const element = canvas.current!;
    const { x, y } = canvasPoint(element, event);
    const p = press.current;
    if (p && props.basket) {
      if (!p.dragging && p.tile && !p.tile.grouped && !p.tile.node.protected && passedDragThreshold(p.x, p.y, event.clientX, event.clientY)) {
        p.dragging = true;
        const item = p.tile.node;
        props.basket.start({ path: item.path, name: item.name, size: nodeWeight(item) }, event.clientX, event.clientY);
      }
      if (p.dragging) props.basket.move(event.clientX, event.clientY);
    }
    const tile = hitTile(tiles, x, y);
    if (tile !== hovered) setHovered(tile);
    setPointer(tile ? { x, y } : null);
  };

  const onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    const { x, y } = canvasPoint(canvas.current!, event);
    press.current = { x: event.clientX, y: event.clientY, tile: hitTile(tiles, x, y), dragging: false };
    canvas.current!.setPointerCapture?.(event.pointerId);
  };

  const onPointerUp = () => {
    const p = press.current;
    press.current = null;
    if (p?.dragging) {
      props.basket?.end();
      suppressClick.current = true;
    }
  };

  const onClick = (event: MouseEvent) => {
    if (suppressClick.current) {
      suppressClick.current = false;
      return;
    }
    const { x, y } = canvasPoint(canvas.current!, event);
    const tile = hitTile(tiles, x, y);
    if (tile) open(tile);
  };

  const onContextMenu = (event: MouseEvent) => {
    event.preventDefault();
    const { x, y } = canvasPoint(canvas.current!, event);
    const tile = hitTile(tiles, x, y);
    if (tile && !tile.grouped) props.onContextMenu(tile.node, event.clientX, event.clientY);
  };

  const focusSelectedOrFirst = () => {
    if (topTiles.length === 0) return;
    const selected = topTiles.findIndex((tile) => tile.node.path === selectedPath && !tile.grouped);
    setFocused(selected >= 0 ? selected : 0);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (hasCommandModifier(event)) return;
    const key = event.key;
    if (key === 'Backspace') {
      if (props.onNavigateUp) {
        event.preventDefault();
        props.onNavigateUp();
      }
      return;
    }
    if (ARROWS.has(key)) {
      event.preventDefault();
      if (focused === null) focusSelectedOrFirst();
      else setFocused(arrowTarget(topTiles, focused, key as Arrow) ?? focused);
    } else if (key === 'Home' || key === 'End') {
      event.preventDefault();
      if (topTiles.length > 0) setFocused(key === 'Home' ? 0 : topTiles.length - 1);
    } else if (key === 'Enter') {
      event.preventDefault();
      if (focused === null) focusSelectedOrFirst();
      else open(topTiles[focused]);
    } else if (key === ' ' && focused !== null) {
      // Without a focused tile (after a click) Space goes on to the window, which previews the
      // folder drilled into.
      event.preventDefault();
      event.stopPropagation();
      props.onQuickLook(topTiles[focused].node);
    }
  };

  const onFocus = () => {
    if (focused === null && canvas.current?.matches(':focus-visible') && topTiles.length > 0) setFocused(0);
  };

  const focusedTile = focused === null ? null : topTiles[focused] ?? null;
  const label = treemapLabel(node, topTiles.map((tile) => tile.node));
  const liveLine = focusedTile ? treemapFocusLine(focusedTile.node, node, (focused ?? 0) + 1, topTiles.length) : '';
  return (
    <div class="treemap" ref={box}>
      <canvas
        ref={canvas}
        class="map-canvas"
        tabIndex={0}
        role="img"
        aria-label={label}
        style={{ width: `${size.width}px`, height: `${size.height}px` }}
        onPointerMove={onPointerMove}
        onPointerLeave={() => {
          setHovered(null);
          setPointer(null);
        }}
        onPointerDown={onPointerDown}
        onPointerUp={onPointerUp}
        onPointerCancel={() => {
          if (press.current?.dragging) props.basket?.cancel();
          press.current = null;
        }}
        onClick={onClick}
        onContextMenu={onContextMenu}
        onKeyDown={onKeyDown}
        onFocus={onFocus}
        onBlur={() => setFocused(null)}
        data-testid="treemap-canvas"
      />
      <div class="visually-hidden" aria-live="polite" data-testid="map-live">
        {liveLine}
      </div>
      {hovered && pointer && !press.current?.dragging && <TileTooltip tile={hovered} shown={node} pointer={pointer} size={size} />}
    </div>
  );
}

function TileTooltip({ tile, shown, pointer, size }: { tile: Tile; shown: ScanNode; pointer: { x: number; y: number }; size: { width: number; height: number } }) {
  const item = tile.node;
  const { left, top } = tooltipPosition(pointer.x, pointer.y, size.width, size.height);
  const bytes = formatBytes(nodeWeight(item));
  const opens = (item.is_dir && !tile.grouped) || tile.parent?.is_dir === true;
  return (
    <div class="map-tooltip" style={{ left: `${left}px`, top: `${top}px` }} role="presentation">
      <div class="map-tooltip-name">
        {item.is_dir && !tile.grouped ? '📁 ' : '📄 '}
        <DiskName text={displayName(item.name, item.path)} />
      </div>
      <div class="map-tooltip-path">
        <DiskName text={item.path} />
      </div>
      {hasEscapedBytes(item.path) && <div class="map-tooltip-note">{notTextTip(item.path)}</div>}
      <div>{`${bytes} (${formatPercent(sharePercent(nodeWeight(item), nodeWeight(shown)))})`}</div>
      <div class="map-tooltip-hint">{opens ? 'Click to inspect' : bytes}</div>
    </div>
  );
}
