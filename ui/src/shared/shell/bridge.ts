// The only module that talks to the back end. Two transports carry the same calls and events
// (docs/ui-wire.md): the desktop shell's WebKit message handler, and HTTP against the loopback
// browser backend. Everything above this module sees one `invoke` and one `listen`.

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

interface EventSourceLike {
  addEventListener(type: string, cb: (e: MessageEvent) => void): void;
}
type EventSourceCtor = new (url: string, init?: EventSourceInit) => EventSourceLike;

// The event through which the browser backend says that the answer to a call is ready.
export const REPLY_EVENT = 'shell://reply';

function randomStreamId(): string {
  return globalThis.crypto?.randomUUID?.() ?? `page-${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

// The reply object, or the value's binary form, which the browser backend sends alone under its
// own media type to a call that asked for it.
async function replyBody(response: Response, what: string, binary: boolean): Promise<unknown> {
  if (response.status !== 200) throw new Error(`The back end answered HTTP ${response.status} to ${what}`);
  const type = (response.headers.get('Content-Type') ?? '').split(';')[0].trim();
  if (binary && type.startsWith('application/x-brisklane-')) return new BinaryReply(type, await response.arrayBuffer());
  return response.json();
}

const settle = (body: unknown): unknown => (body instanceof BinaryReply ? body : settleReply(body));

const isPending = (body: unknown): boolean =>
  typeof body === 'object' && body !== null && (body as { pending?: unknown }).pending === true;

// Calls name this page's event stream: the back end answers at once when it can, and
// otherwise says "pending" and later announces the answer on the stream, to be fetched. A call
// thus never holds one of the few connections a browser opens to one address while it waits.
export function httpTransport(fetchFn: FetchFn, EventSourceClass: EventSourceCtor, streamId = randomStreamId()): Transport {
  const listeners: Listeners = new Map();
  const hooked = new Set<string>();
  const waiting = new Map<string, { binary: boolean; resolve: (reply: unknown) => void; reject: (err: unknown) => void }>();
  let source: EventSourceLike | null = null;
  let lastCall = 0;

  const fetchReply = async (call: string, binary: boolean) => {
    const query = `stream=${encodeURIComponent(streamId)}&call=${encodeURIComponent(call)}`;
    return replyBody(await fetchFn(`/reply?${query}`, { method: 'GET', credentials: 'same-origin' }), call, binary);
  };
  const events = (): EventSourceLike => {
    if (source) return source;
    source = new EventSourceClass(`/events?stream=${encodeURIComponent(streamId)}`, { withCredentials: true });
    source.addEventListener(REPLY_EVENT, (e) => {
      let call: unknown;
      try {
        call = JSON.parse(e.data);
      } catch {
        return;
      }
      const waiter = typeof call === 'string' ? waiting.get(call) : undefined;
      if (!waiter) return;
      waiting.delete(call as string);
      fetchReply(call as string, waiter.binary).then(waiter.resolve, waiter.reject);
    });
    return source;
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
            headers: { 'Content-Type': 'application/json' },
            credentials: 'same-origin',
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
      const stream = events();
      if (!hooked.has(event)) {
        hooked.add(event);
        stream.addEventListener(event, (e) => {
          let payload: unknown;
          try {
            payload = JSON.parse(e.data);
          } catch {
            return; // a torn or foreign message carries nothing we could show
          }
          deliver(listeners, event, payload);
        });
      }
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
  return httpTransport(win.fetch.bind(win), (win as unknown as typeof globalThis).EventSource);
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

export const openDialog = (options: { directory: boolean; multiple: boolean; title?: string | null }) =>
  shellOp('open_dialog', { directory: options.directory, multiple: options.multiple, title: options.title ?? null });

// One entry of a context menu; the answer of `popupMenu` is the chosen entry's id.
export type MenuEntry = { id: string; label: string; enabled?: boolean } | { separator: true };

// Pops a native context menu up at the pointer (client coordinates) and resolves with the
// chosen entry's id, or null when the menu closed without a choice.
export async function popupMenu(items: MenuEntry[], x: number, y: number): Promise<string | null> {
  const chosen = await shellOp('popup_menu', { items, x, y });
  return typeof chosen === 'string' ? chosen : null;
}
