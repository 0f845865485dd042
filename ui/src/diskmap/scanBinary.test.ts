import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { BinaryReply, setTransport } from '../shared/shell/bridge';
import { decodeScanTree, SCAN_BINARY_MEDIA_TYPE, startScanTree, wholeTreeView, type WalkedNode } from './scanBinary';
import { inspectTree } from '../badges/badgeTracker';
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

// The binary form of /chain/d/d/…/d, `depth` folders deep, each folder holding a file "f" of
// 100 bytes beside its folder "d", written by hand as the encoder lays it out: breadth first,
// so the folder of level k is record 2k - 1 and its children are records 2k + 1 and 2k + 2.
function chainBuffer(depth: number): ArrayBuffer {
  const rootPath = '/chain';
  const categories = 'Directory\nOther';
  const count = 2 * depth + 1;
  const names = 'chain' + 'df'.repeat(depth);
  const text = new TextEncoder().encode(rootPath + categories + names);
  const out = new ArrayBuffer(48 + count * 40 + text.length);
  const view = new DataView(out);
  view.setUint32(0, 0x31544c42, true);
  view.setUint32(4, count, true);
  view.setUint32(28, text.length, true);
  view.setUint32(32, rootPath.length, true);
  view.setUint32(36, categories.length, true);
  view.setUint32(40, names.length, true);
  const record = (index: number, size: number, first: number, children: number, folder: boolean) => {
    const at = 48 + index * 40;
    view.setFloat64(at, size, true);
    view.setFloat64(at + 8, size, true);
    view.setFloat64(at + 16, -1, true);
    view.setUint32(at + 24, first, true);
    view.setUint32(at + 28, children, true);
    view.setUint32(at + 32, index === 0 ? 0 : 5 + index - 1, true);
    view.setUint8(at + 36, folder ? 0 : 1);
    view.setUint8(at + 37, folder ? 1 : 0);
  };
  for (let level = 0; level < depth; level += 1) {
    const folder = level === 0 ? 0 : 2 * level - 1;
    record(folder, 100 * (depth - level), 2 * level + 1, 2, true);
    record(2 * level + 2, 100, 0, 0, false);
  }
  record(2 * depth - 1, 0, 0, 0, true);
  new Uint8Array(out, 48 + count * 40).set(text);
  return out;
}

// Node objects are made level by level as a view reads them; a chain this deep must neither
// recurse once per level nor copy each level's path to join the next one's.
describe('a chain of 60,000 folders', { timeout: 120_000 }, () => {
  const depth = 60_000;

  it('decodes and is walked to its bottom with every size', () => {
    const root = decodeScanTree(chainBuffer(depth));
    const wrongSizes: number[] = [];
    let node = root;
    for (let level = 1; level <= depth; level += 1) {
      node = node.children!.find((child) => child.name === 'd')!;
      if (node.size !== 100 * (depth - level)) wrongSizes.push(level);
    }
    expect(wrongSizes).toEqual([]);
    expect(node.children).toEqual([]);
    expect(node.path).toBe('/chain' + '/d'.repeat(depth));
  });

  it('is counted whole by the badge rules’ walk', () => {
    const findings = inspectTree(wholeTreeView(decodeScanTree(chainBuffer(depth))), 0);
    expect(findings.nodes).toBe(2 * depth + 1);
  });
});
