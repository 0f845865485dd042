// The only module that talks to the back end. Two transports carry the same calls and events
// (docs/ui-wire.md): the desktop shell's WebKit message handler, and HTTP against the loopback
// browser backend. Everything above this module sees one `invoke` and one `listen`.

import { readStored, writeStored } from '../storage';

export type Args = Record<string, unknown>;
export type Unlisten = () => void;

// One call's answer as both transports deliver it. The desktop shell may instead answer a call
// that asked for a binary form with {ok: true, binary: <address>, type: <media type>}, where the
// page fetches it (BinaryAddress).
export type Reply = { ok: true; value: unknown } | { ok: false; error: unknown };
type BinaryAddress = { ok: true; binary: string; type: string };

// What a call may ask of the transport: `binary` takes the value's binary form where the
// command has one (the scanned tree), answered as a BinaryReply; other values come as JSON.
export interface CallOptions {
  binary?: boolean;
}

// A value in a binary form, as its command wrote it: the caller decodes it.
export class BinaryReply {
  constructor(
    readonly mediaType: string,
    readonly bytes: ArrayBuffer,
  ) {}
}

export interface Transport {
  readonly kind: 'webkit' | 'http';
  call(cmd: string, args: Args, options?: CallOptions): Promise<unknown>;
  subscribe(event: string, onPayload: (payload: unknown) => void): Unlisten;
}

export interface WebkitHandler {
  postMessage(message: { cmd: string; args: Args; binary?: boolean }): Promise<unknown>;
}

// The page function through which the desktop shell delivers events as data.
export const EVENT_HOOK = '__brisklaneEvent';

// Turns the wire's reply object into the call's outcome: the value, or a rejection with the
// back end's error exactly as sent (a string the command layer translates, or anything else).
export function settleReply(reply: unknown): unknown {
  if (typeof reply !== 'object' || reply === null || typeof (reply as Reply).ok !== 'boolean')
    throw new Error('Malformed reply from the back end');
  const r = reply as Reply;
  if (r.ok) return r.value ?? null;
  throw r.error;
}

type Listeners = Map<string, Set<(payload: unknown) => void>>;

function addListener(listeners: Listeners, event: string, cb: (payload: unknown) => void): Unlisten {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  // A wrapper per subscription, so the same callback subscribed twice unsubscribes separately.
  const entry = (payload: unknown) => cb(payload);
  set.add(entry);
  return () => {
    set.delete(entry);
  };
}

function deliver(listeners: Listeners, event: string, payload: unknown): void {
  for (const cb of [...(listeners.get(event) ?? [])]) {
    try {
      cb(payload);
    } catch (err) {
      // One faulty listener must not keep the event from the others.
      queueMicrotask(() => {
        throw err;
      });
    }
  }
}

type FetchFn = (input: string, init: RequestInit) => Promise<Response>;

// The binary form the desktop shell serves on its own scheme, fetched once.
async function fetchBinary(fetchFn: FetchFn, address: string, type: string): Promise<BinaryReply> {
  const response = await fetchFn(address, { method: 'GET' });
  if (response.status !== 200) throw new Error(`The back end answered HTTP ${response.status} to ${address}`);
  return new BinaryReply(type, await response.arrayBuffer());
}

const namesBinary = (reply: unknown): reply is BinaryAddress =>
  typeof reply === 'object' &&
  reply !== null &&
  (reply as Reply).ok === true &&
  typeof (reply as { binary?: unknown }).binary === 'string' &&
  typeof (reply as { type?: unknown }).type === 'string';

export function webkitTransport(handler: WebkitHandler, win: Window, fetchFn: FetchFn = win.fetch?.bind(win)): Transport {
  const listeners: Listeners = new Map();
  Object.defineProperty(win, EVENT_HOOK, {
    value: (name: unknown, payload: unknown) => {
      if (typeof name === 'string') deliver(listeners, name, payload);
    },
    configurable: true,
  });
  return {
    kind: 'webkit',
    async call(cmd, args, options) {
      const reply = await handler.postMessage(options?.binary ? { cmd, args, binary: true } : { cmd, args });
      if (options?.binary && namesBinary(reply)) return fetchBinary(fetchFn, reply.binary, reply.type);
      return settleReply(reply);
    },
    subscribe: (event, cb) => addListener(listeners, event, cb),
  };
}

// The event through which the browser backend says that the answer to a call is ready.
export const REPLY_EVENT = 'shell://reply';

// The request header that signs a call in to the browser backend, and the one that carries the
// entry token in the one call that exchanges it (docs/ui-wire.md).
export const SESSION_HEADER = 'Brisklane-Session';
const TOKEN_HEADER = 'Brisklane-Token';
// Where a tab keeps its session secret. Session storage belongs to one origin, which includes
// the port, and to one tab, and survives a reload; no other server on 127.0.0.1 can read it or
// make the browser send it, as it would a cookie.
export const SESSION_KEY = 'brisklane.session';
// How long the event stream waits before it connects again after its connection ended.
export const RECONNECT_MS = 1000;

function randomStreamId(): string {
  return globalThis.crypto?.randomUUID?.() ?? `page-${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

export interface SignInWindow {
  location: { pathname: string; search: string; hash: string };
  history: { replaceState(data: unknown, unused: string, url?: string): void };
  sessionStorage?: Storage;
}

function tabStorage(win: SignInWindow): Storage | null {
  try {
    return win.sessionStorage ?? null;
  } catch {
    return null; // storage refused outright: the secret lasts as long as the page
  }
}

// The entry token the back end put in the address's fragment ("#token=<hex>"), taken out of the
// address and of the tab's history at once, so that neither shows it again.
function takeEntryToken(win: SignInWindow): string | null {
  const found = /^#token=([0-9a-f]+)$/.exec(win.location.hash);
  if (!found) return null;
  win.history.replaceState(null, '', win.location.pathname + win.location.search);
  return found[1];
}

async function exchangeToken(fetchFn: FetchFn, token: string): Promise<string | null> {
  try {
    const response = await fetchFn('/session', { method: 'POST', headers: { [TOKEN_HEADER]: token }, credentials: 'omit' });
    if (response.status !== 200) return null;
    const body: unknown = await response.json();
    const secret = typeof body === 'object' && body !== null ? (body as { session?: unknown }).session : undefined;
    return typeof secret === 'string' ? secret : null;
  } catch {
    return null;
  }
}

// The tab's session secret, or null when the tab is not signed in. An entry token in the address
// is taken out of it now and exchanged once, at the first call; its secret then goes to the
// tab's session storage, where a reload finds it. A token that is refused (used already) leaves
// whatever the tab kept.
export function tabSession(win: SignInWindow, fetchFn: FetchFn): () => Promise<string | null> {
  const token = takeEntryToken(win);
  let secret: Promise<string | null> | null = null;
  const signIn = async () => {
    const storage = tabStorage(win);
    const exchanged = token === null ? null : await exchangeToken(fetchFn, token);
    if (exchanged !== null) writeStored(storage, SESSION_KEY, exchanged);
    return exchanged ?? readStored(storage, SESSION_KEY);
  };
  return () => (secret ??= signIn());
}

// One server-sent event as the stream names it and carries its data.
export interface ServerEvent {
  name: string;
  data: string;
}

// Reads a server-sent event stream piece by piece as EventSource does: a line ends in CR LF, LF
// or CR; "event:" names the event ("message" when no line does), each "data:" line adds a line
// of data, a line starting with ":" is a comment, and an event counts only once the empty line
// after it has come, however the pieces fall. Fields it does not know are skipped.
export class EventStreamReader {
  private rest = '';
  private afterCr = false; // the last piece ended in CR, so an LF starting this one ends nothing
  private name = '';
  private data: string[] = [];

  push(text: string): ServerEvent[] {
    const events: ServerEvent[] = [];
    if (text === '') return events;
    let start = this.afterCr && text.startsWith('\n') ? 1 : 0;
    this.afterCr = false;
    for (let i = start; i < text.length; i++) {
      const c = text[i];
      if (c !== '\n' && c !== '\r') continue;
      this.line(this.rest + text.slice(start, i), events);
      this.rest = '';
      if (c === '\r' && i + 1 === text.length) this.afterCr = true;
      else if (c === '\r' && text[i + 1] === '\n') i++;
      start = i + 1;
    }
    this.rest += text.slice(start);
    return events;
  }

  private line(line: string, events: ServerEvent[]): void {
    if (line === '') {
      if (this.data.length > 0) events.push({ name: this.name || 'message', data: this.data.join('\n') });
      this.name = '';
      this.data = [];
      return;
    }
    if (line.startsWith(':')) return;
    const colon = line.indexOf(':');
    const field = colon < 0 ? line : line.slice(0, colon);
    const value = colon < 0 ? '' : line.slice(colon + 1).replace(/^ /, '');
    if (field === 'event') this.name = value;
    else if (field === 'data') this.data.push(value);
  }
}

// The events of one response body, in order, until the body ends.
async function readEvents(body: ReadableStream<Uint8Array>, onEvent: (event: ServerEvent) => void): Promise<void> {
  const pieces = body.getReader();
  const decoder = new TextDecoder();
  const reader = new EventStreamReader();
  for (;;) {
    const { done, value } = await pieces.read();
    if (done) return;
    for (const event of reader.push(decoder.decode(value, { stream: true }))) onEvent(event);
  }
}

type Wait = (ms: number) => Promise<void>;
const wait: Wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Keeps the event stream at `url` open, read through fetch because EventSource cannot send the
// session header: after a connection ends or breaks it connects again, and what the back end
// queued meanwhile comes then. A refusal (any answer but 200 with an event stream) ends it, as
// it ends an EventSource.
function followEvents(fetchFn: FetchFn, url: string, headers: () => Promise<Record<string, string>>,
  onEvent: (event: ServerEvent) => void, pause: Wait): void {
  void (async () => {
    for (;;) {
      try {
        const response = await fetchFn(url, { method: 'GET', headers: await headers(), credentials: 'omit', cache: 'no-store' });
        const type = (response.headers.get('Content-Type') ?? '').split(';')[0].trim();
        if (response.status !== 200 || type !== 'text/event-stream' || !response.body) return;
        await readEvents(response.body, onEvent);
      } catch {
        // the connection broke: connect again below
      }
      await pause(RECONNECT_MS);
    }
  })();
}

// The reply object, or the value's binary form, which the browser backend sends alone under its
// own media type to a call that asked for it.
async function replyBody(response: Response, what: string, binary: boolean): Promise<unknown> {
  const type = (response.headers.get('Content-Type') ?? '').split(';')[0].trim();
  if (response.status !== 200) {
    // A refusal says why in plain text ("not signed in: ..."), which is worth keeping.
    const why = type === 'text/plain' ? `: ${await response.text()}` : '';
    throw new Error(`The back end answered HTTP ${response.status} to ${what}${why}`);
  }
  if (binary && type.startsWith('application/x-brisklane-')) return new BinaryReply(type, await response.arrayBuffer());
  return response.json();
}

const settle = (body: unknown): unknown => (body instanceof BinaryReply ? body : settleReply(body));

const isPending = (body: unknown): boolean =>
  typeof body === 'object' && body !== null && (body as { pending?: unknown }).pending === true;

// Calls name this page's event stream: the back end answers at once when it can, and
// otherwise says "pending" and later announces the answer on the stream, to be fetched. A call
// thus never holds one of the few connections a browser opens to one address while it waits.
// Every request carries the tab's session secret (`session`) in the session header.
export function httpTransport(fetchFn: FetchFn, session: () => Promise<string | null>, streamId = randomStreamId(),
  pause: Wait = wait): Transport {
  const listeners: Listeners = new Map();
  const waiting = new Map<string, { binary: boolean; resolve: (reply: unknown) => void; reject: (err: unknown) => void }>();
  let following = false;
  let lastCall = 0;

  const signed = async (headers: Record<string, string> = {}): Promise<Record<string, string>> => {
    const secret = await session();
    return secret === null ? headers : { ...headers, [SESSION_HEADER]: secret };
  };
  const fetchReply = async (call: string, binary: boolean) => {
    const query = `stream=${encodeURIComponent(streamId)}&call=${encodeURIComponent(call)}`;
    return replyBody(await fetchFn(`/reply?${query}`, { method: 'GET', headers: await signed(), credentials: 'omit' }), call, binary);
  };
  const onEvent = ({ name, data }: ServerEvent) => {
    let payload: unknown;
    try {
      payload = JSON.parse(data);
    } catch {
      return; // a torn or foreign message carries nothing we could show
    }
    const waiter = name === REPLY_EVENT && typeof payload === 'string' ? waiting.get(payload) : undefined;
    if (waiter) {
      waiting.delete(payload as string);
      fetchReply(payload as string, waiter.binary).then(waiter.resolve, waiter.reject);
    }
    deliver(listeners, name, payload);
  };
  const events = () => {
    if (following) return;
    following = true;
    followEvents(fetchFn, `/events?stream=${encodeURIComponent(streamId)}`, signed, onEvent, pause);
  };

  return {
    kind: 'http',
    async call(cmd, args, options) {
      events();
      const call = `c${++lastCall}`;
      const binary = options?.binary === true;
      // Registered before the request goes out: the announcement may come before the response.
      const answered = new Promise<unknown>((resolve, reject) => waiting.set(call, { binary, resolve, reject }));
      answered.catch(() => {}); // a failed fetch of the answer may come before anyone awaits it
      try {
        const body = await replyBody(
          await fetchFn('/invoke', {
            method: 'POST',
            headers: await signed({ 'Content-Type': 'application/json' }),
            credentials: 'omit',
            body: JSON.stringify(binary ? { cmd, args, stream: streamId, call, binary } : { cmd, args, stream: streamId, call }),
          }),
          cmd,
          binary,
        );
        if (isPending(body)) return settle(await answered);
        return settle(body);
      } finally {
        waiting.delete(call);
      }
    },
    subscribe(event, cb) {
      events();
      return addListener(listeners, event, cb);
    },
  };
}

interface ShellWindow extends Window {
  webkit?: { messageHandlers?: { brisklane?: WebkitHandler } };
}

export function selectTransport(win: Window): Transport {
  const handler = (win as ShellWindow).webkit?.messageHandlers?.brisklane;
  if (handler) return webkitTransport(handler, win);
  const fetchFn = win.fetch.bind(win);
  return httpTransport(fetchFn, tabSession(win, fetchFn));
}

// The page-wide transport, chosen at first use; tests put a fake in its place.
let current: Transport | null = null;

export function setTransport(transport: Transport | null): void {
  current = transport;
}

function transport(): Transport {
  current ??= selectTransport(window);
  return current;
}

export const invoke = (cmd: string, args: Args = {}, options?: CallOptions): Promise<unknown> =>
  transport().call(cmd, args, options);

export const listen = (event: string, cb: (payload: unknown) => void): Unlisten =>
  transport().subscribe(event, cb);

export const inDesktopShell = (): boolean => transport().kind === 'webkit';

// The shell's own operations (docs/ui-wire.md), each a call named "shell:<op>".
const shellOp = (op: string, args: Args = {}) => invoke(`shell:${op}`, args);

export interface LogicalSize {
  width: number;
  height: number;
}

// The window's size in logical pixels; in a browser the page's viewport is that already.
export async function logicalWindowSize(): Promise<LogicalSize> {
  if (!inDesktopShell()) return { width: window.innerWidth, height: window.innerHeight };
  const [size, scale] = await Promise.all([shellOp('inner_size'), shellOp('scale_factor')]);
  const { width, height } = size as LogicalSize;
  const factor = Number(scale) > 0 ? Number(scale) : 1;
  return { width: width / factor, height: height / factor };
}

export async function setWebviewZoom(zoom: number): Promise<void> {
  if (inDesktopShell()) {
    await shellOp('set_webview_zoom', { zoom });
    return;
  }
  // A browser has no page zoom a script may set; CSS zoom of the root scales the same way.
  document.documentElement.style.setProperty('zoom', String(zoom));
}

export const setWindowTheme = (theme: 'light' | 'dark') => shellOp('set_theme', { theme });

export const startDragging = () => shellOp('start_dragging');

// One file type an open dialog offers: its name and the extensions it takes, without the dot.
export interface FileFilter {
  name: string;
  extensions: string[];
}

export const openDialog = (options: { directory: boolean; multiple: boolean; title?: string | null; filters?: FileFilter[] }) =>
  shellOp('open_dialog', {
    directory: options.directory,
    multiple: options.multiple,
    title: options.title ?? null,
    ...(options.filters ? { filters: options.filters } : {}),
  });

// One entry of a context menu; the answer of `popupMenu` is the chosen entry's id.
export type MenuEntry = { id: string; label: string; enabled?: boolean } | { separator: true };

// Pops a native context menu up at the pointer (client coordinates) and resolves with the
// chosen entry's id, or null when the menu closed without a choice.
export async function popupMenu(items: MenuEntry[], x: number, y: number): Promise<string | null> {
  const chosen = await shellOp('popup_menu', { items, x, y });
  return typeof chosen === 'string' ? chosen : null;
}
