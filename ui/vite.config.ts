import { availableParallelism } from 'node:os';
import { resolve } from 'node:path';
import { defineConfig } from 'vitest/config';

const root = import.meta.dirname;

// Everything both pages share (the component library, the command layer, texts, themes and
// icons) lands in one chunk, so the main window and the popover load the same module and the
// shell can list a small, stable set of script hashes in the pages' policy.
const sharedModule = /[\\/](node_modules|src[\\/]shared)[\\/]/;
// The text tables of the languages besides English stay scripts of their own, which the page
// loads when their language is chosen.
const laterTextTable = /[\\/]src[\\/]shared[\\/]i18n[\\/](?!en\.ts$)[a-z]{2}\.ts$/;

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
        codeSplitting: { groups: [{ name: 'styles', test: (id: string) => sharedModule.test(id) && !laterTextTable.test(id) }] },
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.{ts,tsx}'],
    // A worker per processor: the default leaves one idle, half of a two-processor machine.
    maxWorkers: availableParallelism(),
  },
});
