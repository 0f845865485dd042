import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { BinaryReply, setTransport } from '../shared/shell/bridge';
import { decodeScanTree, SCAN_BINARY_MEDIA_TYPE, startScanTree, wholeTreeView, type WalkedNode } from './scanBinary';
import { removeFromTree, type ScanNode } from './scanNode';

// Both files are written by the C++ encoder and its JSON writer from one tree of hostile names
// (tests/storage/scan_binary_test.cpp checks they are what the encoder writes today).
const fixtures = resolve(import.meta.dirname, '../../../tests/fixtures/scan_binary');
const bytes = readFileSync(resolve(fixtures, 'hostile_tree.bin'));
const jsonText = readFileSync(resolve(fixtures, 'hostile_tree.json'), 'utf8');

const buffer = (): ArrayBuffer => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);

describe('decodeScanTree', () => {
  afterEach(() => setTransport(null));

  it('equals the JSON value of the same tree, hostile names and edge values included', () => {
    const json = JSON.parse(jsonText) as ScanNode;
    const names = (json.children ?? []).map((child) => child.name);
    // The fixture holds what the test is about.
    expect(names).toEqual(expect.arrayContaining(['\u202Egnp.exe', '\uFEFFbom first', 'sub', 'locked']));
    expect(names.some((name) => name.includes('\u{1F600}'))).toBe(true);
    expect(names.some((name) => name.includes('"quoted"') && name.includes('\\'))).toBe(true);
    expect(names.some((name) => name.includes('\n'))).toBe(true);
    const sub = json.children?.find((child) => child.name === 'sub');
    expect(sub?.children?.map((child) => child.name)).toEqual(expect.arrayContaining(['', 'ü'.repeat(127)]));

    expect(decodeScanTree(buffer())).toEqual(json);
  });

  it('makes a folder’s children only when they are read, once', () => {
    const root = decodeScanTree(buffer());
    const first = root.children;
    expect(root.children).toBe(first);
    const sub = first?.find((child) => child.name === 'sub');
    expect(sub?.children).toBe(sub?.children);
    // A removal copies the changed branch as plain objects.
    const without = removeFromTree(root, sub!.path);
    expect(without?.children?.map((c) => c.name)).toEqual(first?.filter((c) => c !== sub).map((c) => c.name));
  });

  it('gives a walk over every node the same names, sizes, kinds and times', () => {
    type Seen = Pick<WalkedNode, 'name' | 'size' | 'is_dir' | 'modified'> & { children: Seen[] | null };
    const seen = (node: WalkedNode): Seen => ({
      name: node.name,
      size: node.size,
      is_dir: node.is_dir,
      modified: node.modified,
      children: node.children?.map(seen) ?? null,
    });
    const json = JSON.parse(jsonText) as ScanNode;
    expect(seen(wholeTreeView(decodeScanTree(buffer())))).toEqual(seen(json as WalkedNode));
    expect(wholeTreeView(json)).toBe(json);
  });

  it.each([
    ['too short', (b: Uint8Array) => b.slice(0, 20)],
    ['wrong magic', (b: Uint8Array) => (b.set([0], 0), b)],
    ['one byte missing', (b: Uint8Array) => b.slice(0, b.length - 1)],
    ['a child range that points back to the root', (b: Uint8Array) => (new DataView(b.buffer).setUint32(48 + 24, 0, true), b)],
    ['a child range past the records', (b: Uint8Array) => (new DataView(b.buffer).setUint32(48 + 28, 1e6, true), b)],
    ['a category beyond the list', (b: Uint8Array) => (b.set([200], 48 + 36), b)],
  ])('refuses a buffer with %s', (_, spoil) => {
    const spoilt = spoil(new Uint8Array(buffer()));
    expect(() => decodeScanTree(spoilt.buffer.slice(spoilt.byteOffset, spoilt.byteOffset + spoilt.byteLength) as ArrayBuffer)).toThrow(
      /Malformed scan tree/,
    );
  });

  it('asks the transport for the binary form and falls back to the JSON value', async () => {
    const asked: unknown[] = [];
    let answer: unknown = new BinaryReply(SCAN_BINARY_MEDIA_TYPE, buffer());
    setTransport({
      kind: 'http',
      call: async (cmd, args, options) => (asked.push({ cmd, args, options }), answer),
      subscribe: () => () => {},
    });
    expect(await startScanTree('/x', true, 's1')).toEqual(JSON.parse(jsonText));
    expect(asked[0]).toEqual({ cmd: 'start_scan', args: { path: '/x', maxDepth: null, detailed: true, scanId: 's1' }, options: { binary: true } });
    answer = JSON.parse(jsonText);
    expect(await startScanTree('/x', true, null)).toEqual(JSON.parse(jsonText));
  });
});
