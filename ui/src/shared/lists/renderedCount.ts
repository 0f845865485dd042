// Long result lists render 50 entries at a time: a marker after the last rendered entry adds 50
// more when it comes within 600 px of the visible area, and a new list starts again at 50.

import type { RefObject } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

export const RENDER_STEP = 50;
const NEAR_PX = 600;

export function useRenderedCount(list: readonly unknown[]): [number, RefObject<HTMLDivElement>] {
  const [count, setCount] = useState(RENDER_STEP);
  const marker = useRef<HTMLDivElement>(null);
  useEffect(() => setCount(RENDER_STEP), [list]);
  useEffect(() => {
    const element = marker.current;
    if (!element || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setCount((c) => c + RENDER_STEP);
      },
      { rootMargin: `${NEAR_PX}px` },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [count, list]);
  return [count, marker];
}
