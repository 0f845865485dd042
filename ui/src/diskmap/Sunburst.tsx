// The sunburst: the shown folder as a hub with up to four rings of its contents, on a tilted
// disc, with a list of the folder's items at the side. It lays out, draws, animates and reports;
// the disk-map session decides what drilling and selecting do and fetches deeper data.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { displayName, formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { WindowedList } from '../shared/lists/WindowedList';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';
import { sharePercent, sunburstFocusLine, sunburstLabel } from './announcements';
import { canvasPoint, fadeValues, frameStep, LayerCache, markLayoutPainted, prefersReducedMotion, prepareCanvas, useBoxSize } from './canvas';
import { rgbText } from './colour';
import { hasCommandModifier } from './keys';
import { nodeWeight, type ScanNode } from './scanNode';
import { drawSunburst } from './sunburstDraw';
import { arcColour, buildSunburstArcs, hitArc, hitHub, REMAINDER_RGB, SQUASH, sunburstGeometry, type Arc } from './sunburstLayout';
import { chooseTransition, placeArcs, type Drawn, type Transition } from './sunburstMotion';
import { displayWeights } from './treemapLayout';

export interface SunburstProps {
  node: ScanNode;
  lightAppearance: boolean;
  onDrillDown: (node: ScanNode) => void;
  selectedPath: string | null;
  onSelect: (node: ScanNode) => void;
  onContextMenu: (node: ScanNode, x: number, y: number) => void;
  onQuickLook: (node: ScanNode) => void;
  onNavigateUp?: () => void;
}

const LIFT_TAU_MS = 45;
const LIFT_REST = 0.003;
const TAU = 2 * Math.PI;
const SIDE_ROW_PX = 30;

interface Motion {
  drawn: Drawn | null;
  transition: Transition | null;
  lift: Map<string, number>;
  hub: Map<string, number>;
  last: number | null;
  frame: number;
}

const HUB_KEY = 'hub';

export function Sunburst(props: SunburstProps) {
  const { node, selectedPath, onNavigateUp } = props;
  const box = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const size = useBoxSize(box);
  const layout = useMemo(() => buildSunburstArcs(node), [node]);
  const geometry = useMemo(() => sunburstGeometry(size.width, size.height, layout.rings), [size.width, size.height, layout.rings]);
  const ring1 = useMemo(() => (layout.byRing[1] ?? []).filter((arc) => arc.kind !== 'other'), [layout]);
  const [hovered, setHovered] = useState<Arc | null>(null);
  const [overHub, setOverHub] = useState(false);
  const [focused, setFocused] = useState<number | null>(null);
  const paintedLayout = useRef<unknown>(null);
  const layers = useRef(new LayerCache());
  const motion = useRef<Motion>({ drawn: null, transition: null, lift: new Map(), hub: new Map(), last: null, frame: 0 });
  const canGoUp = onNavigateUp !== undefined;
  const focusedArc = focused === null ? null : ring1[focused] ?? null;
  const outlined = hovered ?? focusedArc;
  const outlinedPath = outlined?.node.path ?? selectedPath;
  const latest = useRef({ layout, geometry, hovered, overHub, outlinedPath, light: props.lightAppearance, canGoUp, size });
  latest.current = { layout, geometry, hovered, overHub, outlinedPath, light: props.lightAppearance, canGoUp, size };

  const tick = (now: number) => {
    const m = motion.current;
    const { layout: l, geometry: g, hovered: h } = latest.current;
    const step = frameStep(now, m.last);
    m.last = now;
    const element = canvas.current;
    if (!g || !element) {
      m.frame = 0;
      return;
    }
    const reduced = prefersReducedMotion();
    if (reduced) m.transition = null;
    const placed = placeArcs(l, g, m.transition, now);
    if (placed.done) m.transition = null;
    const liftKey = h && h.kind !== 'other' ? h.node.path : null;
    const hubKey = latest.current.overHub && latest.current.canGoUp ? HUB_KEY : null;
    let moving = !placed.done;
    if (reduced) {
      m.lift.clear();
      m.hub.clear();
    } else {
      moving = fadeValues(m.lift, liftKey, step, LIFT_TAU_MS, LIFT_REST) || moving;
      moving = fadeValues(m.hub, hubKey, step, LIFT_TAU_MS, LIFT_REST) || moving;
    }
    const ctx = prepareCanvas(element, latest.current.size);
    if (ctx)
      drawSunburst(ctx, {
        size: latest.current.size, layout: l, geometry: g, arcs: placed.arcs, lift: m.lift, hub: m.hub.get(HUB_KEY) ?? 0, light: latest.current.light,
        outlinedPath: latest.current.outlinedPath, transitioning: m.transition !== null,
      }, layers.current);
    markLayoutPainted(paintedLayout, l);
    m.frame = moving ? requestAnimationFrame(tick) : 0;
    if (!moving) m.last = null;
  };

  const schedule = () => {
    if (motion.current.frame === 0) motion.current.frame = requestAnimationFrame(tick);
  };

  // Compares with what was drawn before to pick the transition; a new folder starts clean.
  useLayoutEffect(() => {
    if (!geometry) return;
    const m = motion.current;
    const previous = m.drawn;
    if (previous?.path !== node.path) {
      setHovered(null);
      setOverHub(false);
      setFocused(null);
    }
    if (!prefersReducedMotion()) {
      const next = chooseTransition(previous, node.path, layout, performance.now());
      if (next || previous?.path !== node.path) m.transition = next;
    }
    m.drawn = { path: node.path, layout, geometry };
    schedule();
  }, [node.path, layout, geometry]);
  useEffect(schedule, [hovered, overHub, outlinedPath, props.lightAppearance, size]);
  useEffect(() => () => cancelAnimationFrame(motion.current.frame), []);

  const pointAt = (event: MouseEvent) => {
    const { x, y } = canvasPoint(canvas.current!, event);
    if (!geometry) return { hub: false, arc: null };
    if (hitHub(geometry, x, y)) return { hub: true, arc: null };
    return { hub: false, arc: hitArc(layout, geometry, x, y) };
  };

  const open = (arc: Arc) => {
    if (arc.kind === 'dir') props.onDrillDown(arc.node);
    else if (arc.kind === 'file') props.onSelect(arc.node);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (hasCommandModifier(event)) return;
    const count = ring1.length;
    const key = event.key;
    const move = (forward: boolean) => {
      if (count === 0) return;
      if (focused === null) setFocused(forward ? 0 : count - 1);
      else setFocused((focused + (forward ? 1 : count - 1)) % count);
    };
    if (key === 'ArrowRight' || key === 'ArrowDown') move(true);
    else if (key === 'ArrowLeft' || key === 'ArrowUp') move(false);
    else if (key === 'Home' || key === 'End') {
      if (count > 0) setFocused(key === 'Home' ? 0 : count - 1);
    } else if (key === 'Escape') setFocused(null);
    else if (key === 'Enter') {
      if (focusedArc) open(focusedArc);
      else if (count > 0) setFocused(0);
    } else if (key === ' ' && focusedArc) {
      // Without a focused item Space goes on to the window, which previews the folder shown.
      event.stopPropagation();
      props.onQuickLook(focusedArc.node);
    } else if (key === 'Backspace') {
      onNavigateUp?.();
    } else return;
    event.preventDefault();
  };

  const subject = overHub ? node : hovered && hovered.kind !== 'other' ? hovered.node : focusedArc?.node ?? node;
  const ranked = ring1.map((arc) => ({ node: arc.node, weight: nodeWeight(arc.node), share: ((arc.a1 - arc.a0) / TAU) * 100 }));
  const overFolder = hovered?.kind === 'dir';
  return (
    <div class="sunburst">
      <div class="sunburst-stage" ref={box}>
        <canvas
          ref={canvas}
          class="map-canvas"
          tabIndex={0}
          role="img"
          aria-label={sunburstLabel(node, ranked, canGoUp)}
          title={overHub && canGoUp ? t('shell.backOneLevel', 'Back one level') : undefined}
          style={{ width: `${size.width}px`, height: `${size.height}px`, cursor: (overHub && canGoUp) || overFolder ? 'pointer' : 'default' }}
          onPointerMove={(event) => {
            const { hub, arc } = pointAt(event);
            if (hub !== overHub) setOverHub(hub);
            if (arc !== hovered) setHovered(arc);
          }}
          onPointerLeave={() => {
            setHovered(null);
            setOverHub(false);
          }}
          onClick={(event) => {
            const { hub, arc } = pointAt(event);
            if (hub) onNavigateUp?.();
            else if (arc) open(arc);
          }}
          onContextMenu={(event) => {
            event.preventDefault();
            const { arc } = pointAt(event);
            if (arc && arc.kind !== 'other') props.onContextMenu(arc.node, event.clientX, event.clientY);
          }}
          onKeyDown={onKeyDown}
          onBlur={() => setFocused(null)}
          data-testid="sunburst-canvas"
        />
        {geometry && <CentreLabel geometry={geometry} subject={subject} shown={node} canGoUp={canGoUp} />}
        <div class="visually-hidden" aria-live="polite" data-testid="map-live">
          {focusedArc ? sunburstFocusLine(focusedArc.node, (focused ?? 0) + 1, ring1.length) : ''}
        </div>
      </div>
      <SideList node={node} layout={layout.byRing[1] ?? []} outlinedPath={outlinedPath} selectedPath={selectedPath} onHover={setHovered} onOpen={open} />
    </div>
  );
}

function CentreLabel({ geometry: g, subject, shown, canGoUp }: { geometry: NonNullable<ReturnType<typeof sunburstGeometry>>; subject: ScanNode; shown: ScanNode; canGoUp: boolean }) {
  const width = 1.7 * g.center;
  return (
    <div
      class={`sunburst-center-label${g.center < 38 ? ' compact' : ''}`}
      style={{ left: `${g.cx - width / 2}px`, top: `${g.cy - SQUASH * g.center}px`, width: `${width}px`, height: `${2 * SQUASH * g.center}px` }}
      aria-hidden="true"
    >
      <DiskName class="sunburst-center-name" text={displayName(subject.name, subject.path)} />
      <span class="sunburst-center-size">{formatBytes(nodeWeight(subject))}</span>
      {subject === shown ? (
        canGoUp && <span class="sunburst-center-detail">{`‹ ${t('shell.backOneLevel', 'Back one level')}`}</span>
      ) : (
        <span class="sunburst-center-detail">
          {`${Math.round(sharePercent(nodeWeight(subject), nodeWeight(shown)))}% of `}
          <DiskName text={displayName(shown.name, shown.path)} />
        </span>
      )}
    </div>
  );
}

interface SideListProps {
  node: ScanNode;
  layout: readonly Arc[];
  // Both rows stay marked: hovering another item must not hide which one is selected.
  outlinedPath: string | null;
  selectedPath: string | null;
  onHover: (arc: Arc | null) => void;
  onOpen: (arc: Arc) => void;
}

function SideList({ node, layout, outlinedPath, selectedPath, onHover, onOpen }: SideListProps) {
  const items = useMemo(() => displayWeights(node.children ?? []).sort((a, b) => b.weight - a.weight), [node]);
  const arcsByPath = useMemo(() => new Map(layout.map((arc) => [arc.node.path, arc])), [layout]);
  if (items.length === 0) return null;
  const name = displayName(node.name, node.path);
  let total = 0;
  for (const item of items) total += item.weight;
  total = Math.max(total, nodeWeight(node));
  return (
    <aside class="sunburst-side" aria-label={`Inside ${wireDisplayText(name)}`}>
      <h3 class="sunburst-side-title">
        {'Inside '}
        <DiskName text={name.toUpperCase()} />
      </h3>
      <WindowedList
        items={items}
        rowHeight={SIDE_ROW_PX}
        maxHeight={560}
        rowKey={(item) => item.node.path}
        renderRow={({ node: child, weight }) => {
          const arc = arcsByPath.get(child.path);
          const tip = child.protected
            ? t('treeview.protectedTip', 'In your protected folders: shown for its size only, never opened or cleaned.')
            : `${Math.round(sharePercent(weight, total))}%`;
          return (
            <button
              type="button"
              class={`sunburst-side-row${child.path === outlinedPath || child.path === selectedPath ? ' active' : ''}`}
              title={nameTip(child.path, tip)}
              onPointerEnter={() => onHover(arc ?? null)}
              onPointerLeave={() => onHover(null)}
              onClick={() => onOpen(arc ?? { node: child, depth: 1, a0: 0, a1: 0, h0: 0, h1: 0, lightnessOffset: 0, kind: child.is_dir ? 'dir' : 'file', parent: null })}
            >
              <span class="swatch" style={{ background: rgbText(arc ? arcColour(arc, 1) : REMAINDER_RGB) }} />
              <span aria-hidden="true">{child.is_dir ? '📁' : '📄'}</span>
              <DiskName class="sunburst-side-name" text={displayName(child.name, child.path)} />
              {child.protected && <span class="badge protected-badge">{`🔒 ${t('treeview.protected', 'Protected')}`}</span>}
              <span class="sunburst-side-size muted">{formatBytes(weight)}</span>
            </button>
          );
        }}
      />
    </aside>
  );
}
