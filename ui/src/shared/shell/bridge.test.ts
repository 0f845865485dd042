import { afterEach, describe, expect, it, vi } from 'vitest';
import { BinaryReply, EVENT_HOOK, httpTransport, selectTransport, settleReply, webkitTransport, type WebkitHandler } from './bridge';

describe('settleReply', () => {
  it.each([
    { name: 'value', reply: { ok: true, value: { a: 1 } }, value: { a: 1 } },
    { name: 'missing value reads as null', reply: { ok: true }, value: null },
  ])('resolves: $name', ({ reply, value }) => {
    expect(settleReply(reply)).toEqual(value);
  });

  it.each([
    { name: 'string failure as sent', reply: { ok: false, error: 'Path does not exist: /x' }, thrown: 'Path does not exist: /x' },
    { name: 'non-string failure unchanged', reply: { ok: false, error: { kind: 'x' } }, thrown: { kind: 'x' } },
  ])('rejects: $name', ({ reply, thrown }) => {
    let caught: unknown;
    try {
      settleReply(reply);
    } catch (e) {
      caught = e;
    }
    expect(caught).toEqual(thrown);
  });

  it.each([null, 'ok', { value: 1 }, { ok: 'yes' }])('a malformed reply %j is an Error, not a message to translate', (reply) => {
    expect(() => settleReply(reply)).toThrow(Error);
  });
});

describe('webkit transport', () => {
  const fakeHandler = (answer: (m: { cmd: string; args: object }) => unknown) => {
    const sent: unknown[] = [];
    const handler: WebkitHandler = {
      postMessage: (message) => {
        sent.push(message);
        return Promise.resolve(answer(message));
      },
    };
    return { handler, sent };
  };

  it('posts {cmd, args} and resolves with the value', async () => {
    const { handler, sent } = fakeHandler(() => ({ ok: true, value: 42 }));
    const transport = webkitTransport(handler, window);
    await expect(transport.call('get_low_disk_threshold', {})).resolves.toBe(42);
    expect(sent).toEqual([{ cmd: 'get_low_disk_threshold', args: {} }]);
  });

  it('rejects with the back-end string', async () => {
    const { handler } = fakeHandler(() => ({ ok: false, error: 'Command nope not found' }));
    await expect(webkitTransport(handler, window).call('nope', {})).rejects.toBe('Command nope not found');
  });

  it('delivers events the shell hands over as data to each subscriber until it unsubscribes', () => {
    const transport = webkitTransport(fakeHandler(() => null).handler, window);
    const first = vi.fn();
    const second = vi.fn();
    const stopFirst = transport.subscribe('dup://progress', first);
    transport.subscribe('dup://progress', second);
    const hook = (window as unknown as Record<string, (n: unknown, p: unknown) => void>)[EVENT_HOOK];
    const payload = { label: '<img src=x onerror=alert(1)>', done: 1 };
    hook('dup://progress', payload);
    stopFirst();
    hook('dup://progress', { done: 2 });
    hook('large://progress', { done: 3 });
    expect(first.mock.calls).toEqual([[payload]]);
    expect(second.mock.calls).toEqual([[payload], [{ done: 2 }]]);
  });
});

describe('webkit transport, binary form', () => {
  it('fetches the address the shell names for a call that asked, and settles other replies as usual', async () => {
    const sent: unknown[] = [];
    const handler: WebkitHandler = {
      postMessage: async (message) => {
        sent.push(message);
        return message.binary ? { ok: true, binary: 'brisklane://app/__reply/abc', type: 'application/x-brisklane-scan-tree' } : { ok: true, value: 1 };
      },
    };
    const fetchFn = vi.fn(async () => new Response(new Uint8Array([7])));
    const transport = webkitTransport(handler, window, fetchFn);
    const reply = await transport.call('start_scan', { path: '/x' }, { binary: true });
    expect(reply).toBeInstanceOf(BinaryReply);
    expect([...new Uint8Array((reply as BinaryReply).bytes)]).toEqual([7]);
    expect(fetchFn).toHaveBeenCalledWith('brisklane://app/__reply/abc', { method: 'GET' });
    await expect(transport.call('list_trash', {})).resolves.toBe(1);
    expect(sent).toEqual([{ cmd: 'start_scan', args: { path: '/x' }, binary: true }, { cmd: 'list_trash', args: {} }]);
  });
});

describe('http transport', () => {
  class FakeEventSource {
    static made: FakeEventSource[] = [];
    listeners = new Map<string, ((e: MessageEvent) => void)[]>();
    constructor(public url: string) {
      FakeEventSource.made.push(this);
    }
    addEventListener(type: string, cb: (e: MessageEvent) => void) {
      this.listeners.set(type, [...(this.listeners.get(type) ?? []), cb]);
    }
    emit(type: string, data: string) {
      for (const cb of this.listeners.get(type) ?? []) cb(new MessageEvent(type, { data }));
    }
  }
  afterEach(() => {
    FakeEventSource.made = [];
  });

  const jsonResponse = (body: unknown, status = 200) =>
    new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

  it('POSTs the call as JSON with the cookie, its stream and its name, and settles the reply', async () => {
    const fetchFn = vi.fn(async () => jsonResponse({ ok: true, value: ['a'] }));
    const transport = httpTransport(fetchFn, FakeEventSource, 'page-1');
    await expect(transport.call('list_trash', { scanId: null })).resolves.toEqual(['a']);
    expect(fetchFn).toHaveBeenCalledWith('/invoke', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      credentials: 'same-origin',
      body: JSON.stringify({ cmd: 'list_trash', args: { scanId: null }, stream: 'page-1', call: 'c1' }),
    });
    expect(FakeEventSource.made.map((s) => s.url)).toEqual(['/events?stream=page-1']);
  });

  it('rejects with the back-end string, and with an Error for an HTTP failure', async () => {
    const failing = httpTransport(async () => jsonResponse({ ok: false, error: 'SCAN_CANCELLED' }), FakeEventSource);
    await expect(failing.call('start_scan', {})).rejects.toBe('SCAN_CANCELLED');
    const refused = httpTransport(async () => new Response('forbidden', { status: 403 }), FakeEventSource);
    await expect(refused.call('start_scan', {})).rejects.toBeInstanceOf(Error);
  });

  it('fetches a pending answer once the stream announces it, whichever call it belongs to', async () => {
    const replies: Record<string, unknown> = {
      c1: { ok: true, value: 'first' },
      c2: { ok: false, error: 'Path does not exist: /x' },
    };
    const fetchFn = vi.fn(async (url: string) => {
      if (url === '/invoke') return jsonResponse({ pending: true });
      const call = new URL(url, 'http://127.0.0.1').searchParams.get('call') ?? '';
      return jsonResponse(replies[call]);
    });
    const transport = httpTransport(fetchFn, FakeEventSource, 'page-1');
    const first = transport.call('start_scan', {});
    const second = transport.call('reveal_in_finder', { path: '/x' });
    await vi.waitFor(() => expect(fetchFn).toHaveBeenCalledTimes(2));
    const source = FakeEventSource.made[0];
    source.emit('shell://reply', '"c2"');
    source.emit('shell://reply', '"c9"'); // not ours: nothing is fetched
    source.emit('shell://reply', '"c1"');
    await expect(first).resolves.toBe('first');
    await expect(second).rejects.toBe('Path does not exist: /x');
    expect(fetchFn.mock.calls.map(([url]) => url).slice(2)).toEqual([
      '/reply?stream=page-1&call=c2',
      '/reply?stream=page-1&call=c1',
    ]);
  });

  it('takes a reply sent in a binary form only for a call that asked for it', async () => {
    const binaryResponse = () =>
      new Response(new Uint8Array([1, 2, 3]), { headers: { 'Content-Type': 'application/x-brisklane-scan-tree' } });
    const fetchFn = vi.fn(async (url: string) => (url === '/invoke' ? jsonResponse({ pending: true }) : binaryResponse()));
    const transport = httpTransport(fetchFn, FakeEventSource, 'page-1');
    const asked = transport.call('start_scan', { path: '/x' }, { binary: true });
    await vi.waitFor(() => expect(fetchFn).toHaveBeenCalledTimes(1));
    FakeEventSource.made[0].emit('shell://reply', '"c1"');
    const reply = await asked;
    expect(reply).toBeInstanceOf(BinaryReply);
    expect((reply as BinaryReply).mediaType).toBe('application/x-brisklane-scan-tree');
    expect([...new Uint8Array((reply as BinaryReply).bytes)]).toEqual([1, 2, 3]);
    const [, init] = fetchFn.mock.calls[0] as unknown as [string, RequestInit];
    expect(JSON.parse(String(init.body))).toMatchObject({ cmd: 'start_scan', binary: true });
    // A call that did not ask reads the body as the JSON reply object, which this is not.
    const plain = httpTransport(async () => binaryResponse(), FakeEventSource, 'page-2');
    await expect(plain.call('start_scan', {})).rejects.toBeInstanceOf(Error);
  });

  it('opens one event stream and parses each message as JSON', () => {
    const transport = httpTransport(vi.fn(), FakeEventSource, 'page-1');
    const progress = vi.fn();
    const navigate = vi.fn();
    transport.subscribe('large://progress', progress);
    const stop = transport.subscribe('menubar://navigate', navigate);
    expect(FakeEventSource.made.map((s) => s.url)).toEqual(['/events?stream=page-1']);
    const source = FakeEventSource.made[0];
    source.emit('large://progress', '{"files":3}');
    source.emit('large://progress', 'not json');
    source.emit('menubar://navigate', '"junk"');
    stop();
    source.emit('menubar://navigate', '"monitor"');
    expect(progress.mock.calls).toEqual([[{ files: 3 }]]);
    expect(navigate.mock.calls).toEqual([['junk']]);
  });
});

describe('selectTransport', () => {
  it('prefers the desktop shell handler and falls back to HTTP', () => {
    const shellWindow = Object.assign(Object.create(window), {
      webkit: { messageHandlers: { brisklane: { postMessage: async () => ({ ok: true, value: null }) } } },
    });
    expect(selectTransport(shellWindow).kind).toBe('webkit');
    expect(selectTransport(window).kind).toBe('http');
  });
});
