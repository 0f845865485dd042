// A checkbox that can also show "some": the mixed state exists only as a DOM property.

import type { JSX } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';

export function TriCheckbox({ state, ...rest }: { state: 'none' | 'some' | 'all' } & Omit<JSX.InputHTMLAttributes<HTMLInputElement>, 'type' | 'checked'>) {
  const box = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    if (box.current) box.current.indeterminate = state === 'some';
  }, [state]);
  return <input ref={box} type="checkbox" checked={state === 'all'} aria-checked={state === 'some' ? 'mixed' : state === 'all'} {...rest} />;
}
