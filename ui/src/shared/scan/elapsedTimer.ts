// Milliseconds since a flag last turned true, counted every 250 ms, and 0 while it is false.

import { useEffect, useState } from 'preact/hooks';

const TICK_MS = 250;

// Hook.
export function elapsedTimer(running: boolean): number {
  const [elapsed, setElapsed] = useState(0);
  useEffect(() => {
    if (!running) {
      setElapsed(0);
      return;
    }
    const started = Date.now();
    setElapsed(0);
    const ticker = setInterval(() => setElapsed(Date.now() - started), TICK_MS);
    return () => clearInterval(ticker);
  }, [running]);
  return running ? elapsed : 0;
}
