// The scanned tree in the binary form `start_scan` answers this page with when asked
// (src/storage/scan_binary.h holds the layout; docs/diskmap.md says why). Nothing is parsed up
// front: the records stay in the reply's buffer, read through typed arrays, and a node object is
// made only when a view reaches it, through its parent's `children`. The objects are plain, with
// the keys and values of the JSON reply, so every view and helper treats them alike.

import { invokeCommand } from '../shared/commands/invoke';
import { BinaryReply } from '../shared/shell/bridge';
import type { ScanNode } from './scanNode';

export const SCAN_BINARY_MEDIA_TYPE = 'application/x-brisklane-scan-tree';

const MAGIC = 0x31544c42; // "BLT1"
const HEADER_BYTES = 48;
const RECORD_BYTES = 40;
const RECORD_DOUBLES = RECORD_BYTES / 8;
const RECORD_WORDS = RECORD_BYTES / 4;
const FOLDER = 1;
const INACCESSIBLE = 2;
const PROTECTED = 4;

const malformed = (why: string) => new Error(`Malformed scan tree from the back end: ${why}`);

interface Records {
  count: number;
  doubles: Float64Array; // size, allocation_size, modified per record
  words: Uint32Array; // first child, child count, name start at 6, 7, 8 of each record
  bytes: Uint8Array;
  names: string;
  nameUnits: number;
  categories: string[];
  root: { path: string; fdaSkipped: boolean; cloudBytes: number; cloudFiles: number };
}

// Every child range must lie after its parent and inside the records, and the names must run
// forward inside the text: then no walk can loop or read past the buffer.
function checkRanges(r: Records): void {
  let previousStart = 0;
  for (let i = 0; i < r.count; i++) {
    const first = r.words[i * RECORD_WORDS + 6];
    const count = r.words[i * RECORD_WORDS + 7];
    const start = r.words[i * RECORD_WORDS + 8];
    if (count > 0 && (first <= i || first + count > r.count)) throw malformed(`children of record ${i}`);
    if (start < previousStart || start > r.nameUnits) throw malformed(`name of record ${i}`);
    if (r.bytes[i * RECORD_BYTES + 36] >= r.categories.length) throw malformed(`category of record ${i}`);
    previousStart = start;
  }
}

function readRecords(buffer: ArrayBuffer): Records {
  if (buffer.byteLength < HEADER_BYTES) throw malformed('too short');
  const head = new DataView(buffer, 0, HEADER_BYTES);
  if (head.getUint32(0, true) !== MAGIC) throw malformed('not a scan tree');
  const count = head.getUint32(4, true);
  const textBytes = head.getUint32(28, true);
  const recordBytes = count * RECORD_BYTES;
  if (count === 0 || buffer.byteLength !== HEADER_BYTES + recordBytes + textBytes) throw malformed('wrong length');
  const rootUnits = head.getUint32(32, true);
  const categoryUnits = head.getUint32(36, true);
  const nameUnits = head.getUint32(40, true);
  // One decode for every name; each is then a slice of it. The BOM flag keeps a name that
  // starts with U+FEFF whole.
  const text = new TextDecoder('utf-8', { ignoreBOM: true }).decode(new Uint8Array(buffer, HEADER_BYTES + recordBytes, textBytes));
  if (text.length !== rootUnits + categoryUnits + nameUnits) throw malformed('text length');
  const records: Records = {
    count,
    doubles: new Float64Array(buffer, HEADER_BYTES, count * RECORD_DOUBLES),
    words: new Uint32Array(buffer, HEADER_BYTES, count * RECORD_WORDS),
    bytes: new Uint8Array(buffer, HEADER_BYTES, recordBytes),
    names: text.slice(rootUnits + categoryUnits),
    nameUnits,
    categories: text.slice(rootUnits, rootUnits + categoryUnits).split('\n'),
    root: {
      path: text.slice(0, rootUnits),
      fdaSkipped: (head.getUint32(24, true) & 1) !== 0,
      cloudBytes: head.getFloat64(8, true),
      cloudFiles: head.getFloat64(16, true),
    },
  };
  checkRanges(records);
  return records;
}

function nameOf(r: Records, index: number): string {
  const start = r.words[index * RECORD_WORDS + 8];
  const end = index + 1 < r.count ? r.words[(index + 1) * RECORD_WORDS + 8] : r.nameUnits;
  return r.names.slice(start, end);
}

// Children's paths are joined as the back end joins them: one separator, unless the folder's
// path ends in one. Whether it does is carried down from the names rather than read off the
// path: a path joined level by level is a chain of pieces, and reading its last character copies
// it whole, once per level of a deep tree.
const endsWithSeparator = (name: string): boolean => name === '' || name.endsWith('/');

// A folder's `children` is a getter in the literal itself: cheaper to make than a property
// defined afterwards, and read like any other key (spread, JSON, equality).
function makeNode(r: Records, index: number, path: string, pathEndsWithSeparator: boolean): ScanNode {
  const flags = r.bytes[index * RECORD_BYTES + 37];
  const modified = r.doubles[index * RECORD_DOUBLES + 2];
  const isRoot = index === 0;
  const name = nameOf(r, index);
  const size = r.doubles[index * RECORD_DOUBLES];
  const allocated = r.doubles[index * RECORD_DOUBLES + 1];
  const category = r.categories[r.bytes[index * RECORD_BYTES + 36]];
  const inaccessible = (flags & INACCESSIBLE) !== 0;
  const fdaSkipped = isRoot && r.root.fdaSkipped;
  const cloudBytes = isRoot ? r.root.cloudBytes : 0;
  const cloudFiles = isRoot ? r.root.cloudFiles : 0;
  const when = modified < 0 ? null : modified;
  let node: ScanNode;
  if ((flags & FOLDER) !== 0) {
    let children: ScanNode[] | null = null;
    node = {
      path,
      name,
      size,
      allocation_size: allocated,
      is_dir: true,
      modified: when,
      category,
      inaccessible,
      fda_skipped: fdaSkipped,
      cloud_skipped_bytes: cloudBytes,
      cloud_skipped_files: cloudFiles,
      get children() {
        return (children ??= childrenOf(r, index, pathEndsWithSeparator ? path : `${path}/`));
      },
    };
  } else {
    node = {
      path,
      name,
      size,
      allocation_size: allocated,
      is_dir: false,
      modified: when,
      category,
      inaccessible,
      fda_skipped: fdaSkipped,
      cloud_skipped_bytes: cloudBytes,
      cloud_skipped_files: cloudFiles,
      children: null,
    };
  }
  if ((flags & PROTECTED) !== 0) node.protected = true;
  return node;
}

// `prefix`: the folder's path ending in its separator.
function childrenOf(r: Records, index: number, prefix: string): ScanNode[] {
  const first = r.words[index * RECORD_WORDS + 6];
  const count = r.words[index * RECORD_WORDS + 7];
  const out = new Array<ScanNode>(count);
  for (let k = 0; k < count; k++) {
    const name = nameOf(r, first + k);
    out[k] = makeNode(r, first + k, prefix + name, endsWithSeparator(name));
  }
  return out;
}

// The records behind each root decodeScanTree made.
const recordsOfRoot = new WeakMap<ScanNode, Records>();

// The root node of the tree in `buffer`; throws an Error when the buffer is not a whole tree.
export function decodeScanTree(buffer: ArrayBuffer): ScanNode {
  const records = readRecords(buffer);
  const root = makeNode(records, 0, records.root.path, records.root.path.endsWith('/'));
  recordsOfRoot.set(root, records);
  return root;
}

// What a walk over every node reads of it.
export interface WalkedNode {
  readonly name: string;
  readonly size: number;
  readonly is_dir: boolean;
  readonly modified: number | null;
  readonly children: WalkedNode[] | null;
}

// A node of a whole-tree walk, read from the records on demand and kept by no one.
class RecordView implements WalkedNode {
  constructor(
    private readonly r: Records,
    private readonly index: number,
  ) {}
  get name(): string {
    return nameOf(this.r, this.index);
  }
  get size(): number {
    return this.r.doubles[this.index * RECORD_DOUBLES];
  }
  get is_dir(): boolean {
    return (this.r.bytes[this.index * RECORD_BYTES + 37] & FOLDER) !== 0;
  }
  get modified(): number | null {
    const modified = this.r.doubles[this.index * RECORD_DOUBLES + 2];
    return modified < 0 ? null : modified;
  }
  get children(): WalkedNode[] | null {
    if (!this.is_dir) return null;
    const first = this.r.words[this.index * RECORD_WORDS + 6];
    const count = this.r.words[this.index * RECORD_WORDS + 7];
    return Array.from({ length: count }, (_, k) => new RecordView(this.r, first + k));
  }
}

// The tree as one walk over every node sees it (the badge rules). For a tree that came in the
// binary form these are light objects made as the walk reads them, so the walk neither makes
// every node of the shown tree (a million objects, over a second of work) nor keeps any; a tree
// that came as JSON is its own view.
export const wholeTreeView = (root: ScanNode): WalkedNode => {
  const records = recordsOfRoot.get(root);
  return records ? new RecordView(records, 0) : (root as WalkedNode);
};

// `start_scan` for the disk map: the binary form where the shell offers it, else the JSON value.
export async function startScanTree(path: string, detailed: boolean | null, scanId: string | null): Promise<ScanNode> {
  const answer = await invokeCommand('start_scan', { path, maxDepth: null, detailed, scanId }, { binary: true });
  if (answer instanceof BinaryReply) {
    if (answer.mediaType !== SCAN_BINARY_MEDIA_TYPE) throw malformed(answer.mediaType);
    return decodeScanTree(answer.bytes);
  }
  return answer as ScanNode;
}
