import { resolve } from 'node:path';
import { defineConfig } from 'vitest/config';

const root = import.meta.dirname;

// Everything both pages share (the component library, the command layer, texts, themes and
// icons) lands in one chunk, so the main window and the popover load the same module and the
// shell can list a small, stable set of script hashes in the pages' policy.
const sharedModule = /[\\/](node_modules|src[\\/]shared)[\\/]/;

export default defineConfig({
  base: '/',
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Inlined assets would become data: scripts or styles the policy would have to allow.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    rolldownOptions: {
      input: { main: resolve(root, 'index.html'), health: resolve(root, 'health.html') },
      output: {
        codeSplitting: { groups: [{ name: 'styles', test: sharedModule }] },
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
