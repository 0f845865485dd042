import { describe, expect, it, vi } from 'vitest';
import {
  BinaryReply,
  EVENT_HOOK,
  EventStreamReader,
  RECONNECT_MS,
  REPLY_EVENT,
  SESSION_KEY,
  httpTransport,
  selectTransport,
  settleReply,
  tabSession,
  webkitTransport,
  type WebkitHandler,
} from './bridge';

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

// A response whose body the test writes piece by piece, as the back end's event stream comes.
function eventStream() {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
  const response = { status: 200, headers: new Headers({ 'Content-Type': 'text/event-stream' }), body } as unknown as Response;
  return {
    response,
    send: (text: string) => controller.enqueue(new TextEncoder().encode(text)),
    end: () => controller.close(),
  };
}

const event = (name: string, data: string) => `event: ${name}\ndata: ${data}\n\n`;

describe('event stream reader', () => {
  it.each([
    { name: 'one event in one piece', pieces: ['event: a\ndata: 1\n\n'], events: [['a', '1']] },
    { name: 'an event split inside a line and before its empty line', pieces: ['event: a\nda', 'ta: 1\n', '\n'], events: [['a', '1']] },
    { name: 'nothing until the empty line has come', pieces: ['event: a\ndata: 1\n'], events: [] },
    { name: 'CR LF split between two pieces', pieces: ['event: a\r', '\ndata: 1\r\n\r\n'], events: [['a', '1']] },
    { name: 'lone CR line ends', pieces: ['event: a\rdata: 1\r\r'], events: [['a', '1']] },
    { name: 'data lines joined by line breaks', pieces: ['data: x\ndata:y\n\n'], events: [['message', 'x\ny']] },
    { name: 'comments and unknown fields skipped', pieces: [':\n\n: keep-alive\nid: 7\nevent: a\nretry: 5\ndata: 1\n\n'], events: [['a', '1']] },
    { name: 'an event without data is none, and its name does not carry over', pieces: ['event: a\n\ndata: 2\n\n'], events: [['message', '2']] },
    { name: 'two events in one piece', pieces: [event('a', '1') + event('b', '"x"')], events: [['a', '1'], ['b', '"x"']] },
  ])('$name', ({ pieces, events }) => {
    const reader = new EventStreamReader();
    const got = pieces.flatMap((piece) => reader.push(piece)).map((e) => [e.name, e.data]);
    expect(got).toEqual(events);
  });
});

describe('tab sign-in', () => {
  const tab = (hash: string, storage: Storage = new FakeStorage()) => {
    const replaced: string[] = [];
    const win = {
      location: { pathname: '/index.html', search: '', hash },
      history: { replaceState: (_: unknown, __: string, url?: string) => replaced.push(url ?? '') },
      sessionStorage: storage,
    };
    return { win, replaced, storage };
  };
  const exchanging = (answer: () => Response) => vi.fn(async (_url: string, _init: RequestInit) => answer());

  it('takes the token out of the address at once, exchanges it once and keeps the secret for a reload', async () => {
    const { win, replaced, storage } = tab('#token=ab12');
    const fetchFn = exchanging(() => jsonResponse({ session: 's3cr3t' }));
    const session = tabSession(win, fetchFn);
    expect(replaced).toEqual(['/index.html']);
    await expect(session()).resolves.toBe('s3cr3t');
    await expect(session()).resolves.toBe('s3cr3t');
    expect(fetchFn.mock.calls).toEqual([
      ['/session', { method: 'POST', headers: { 'Brisklane-Token': 'ab12' }, credentials: 'omit' }],
    ]);
    expect(storage.getItem(SESSION_KEY)).toBe('s3cr3t');

    const reloaded = tab('', storage);
    const noFetch = vi.fn();
    await expect(tabSession(reloaded.win, noFetch)()).resolves.toBe('s3cr3t');
    expect(noFetch).not.toHaveBeenCalled();
    expect(reloaded.replaced).toEqual([]);
  });

  it('keeps what the tab had when the token is refused, and is signed out without either', async () => {
    const storage = new FakeStorage();
    storage.setItem(SESSION_KEY, 'kept');
    const refused = exchanging(() => new Response('this address has been used already', { status: 403 }));
    await expect(tabSession(tab('#token=ab12', storage).win, refused)()).resolves.toBe('kept');
    await expect(tabSession(tab('#other').win, vi.fn())()).resolves.toBeNull();
  });
});

class FakeStorage implements Storage {
  private items = new Map<string, string>();
  get length() {
    return this.items.size;
  }
  clear() {
    this.items.clear();
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  key(index: number) {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

const jsonResponse = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

describe('http transport', () => {
  const signedIn = async () => 's3cr3t';
  // A fetch that answers /events with a stream of its own per connection, and everything else
  // with `answer`.
  const backEnd = (answer: (url: string, init: RequestInit) => Response) => {
    const streams: ReturnType<typeof eventStream>[] = [];
    const fetchFn = vi.fn(async (url: string, init: RequestInit) => {
      if (!url.startsWith('/events')) return answer(url, init);
      const stream = eventStream();
      streams.push(stream);
      return stream.response;
    });
    const others = () => fetchFn.mock.calls.filter(([url]) => !url.startsWith('/events'));
    return { fetchFn, streams, others };
  };

  it('POSTs the call as JSON with the session header, its stream and its name, and settles the reply', async () => {
    const { fetchFn, others } = backEnd(() => jsonResponse({ ok: true, value: ['a'] }));
    const transport = httpTransport(fetchFn, signedIn, 'page-1');
    await expect(transport.call('list_trash', { scanId: null })).resolves.toEqual(['a']);
    expect(others()).toEqual([
      [
        '/invoke',
        {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'Brisklane-Session': 's3cr3t' },
          credentials: 'omit',
          body: JSON.stringify({ cmd: 'list_trash', args: { scanId: null }, stream: 'page-1', call: 'c1' }),
        },
      ],
    ]);
    await vi.waitFor(() => expect(fetchFn).toHaveBeenCalledWith('/events?stream=page-1', {
      method: 'GET', headers: { 'Brisklane-Session': 's3cr3t' }, credentials: 'omit', cache: 'no-store',
    }));
  });

  it('sends no session header from a tab that is not signed in, and says why it was refused', async () => {
    const refusal = 'not signed in: open the address the program printed, or start the program again for a new one';
    const { fetchFn, others } = backEnd(
      () => new Response(refusal, { status: 401, headers: { 'Content-Type': 'text/plain; charset=utf-8' } }),
    );
    await expect(httpTransport(fetchFn, async () => null, 'page-1').call('list_trash', {})).rejects.toThrow(
      `The back end answered HTTP 401 to list_trash: ${refusal}`,
    );
    expect(others()[0][1].headers).toEqual({ 'Content-Type': 'application/json' });
  });

  it('rejects with the back-end string, and with an Error for an HTTP failure', async () => {
    const failing = httpTransport(backEnd(() => jsonResponse({ ok: false, error: 'SCAN_CANCELLED' })).fetchFn, signedIn);
    await expect(failing.call('start_scan', {})).rejects.toBe('SCAN_CANCELLED');
    const refused = httpTransport(backEnd(() => new Response('forbidden', { status: 403 })).fetchFn, signedIn);
    await expect(refused.call('start_scan', {})).rejects.toBeInstanceOf(Error);
  });

  it('fetches a pending answer once the stream announces it, whichever call it belongs to', async () => {
    const replies: Record<string, unknown> = {
      c1: { ok: true, value: 'first' },
      c2: { ok: false, error: 'Path does not exist: /x' },
    };
    const { fetchFn, streams, others } = backEnd((url) => {
      if (url === '/invoke') return jsonResponse({ pending: true });
      const call = new URL(url, 'http://127.0.0.1').searchParams.get('call') ?? '';
      return jsonResponse(replies[call]);
    });
    const transport = httpTransport(fetchFn, signedIn, 'page-1');
    const first = transport.call('start_scan', {});
    const second = transport.call('reveal_in_finder', { path: '/x' });
    await vi.waitFor(() => expect(others()).toHaveLength(2));
    await vi.waitFor(() => expect(streams).toHaveLength(1));
    // Announcements split anywhere count once their event is whole.
    const announced = event(REPLY_EVENT, '"c2"') + event(REPLY_EVENT, '"c9"') + event(REPLY_EVENT, '"c1"');
    streams[0].send(announced.slice(0, 30));
    streams[0].send(announced.slice(30));
    await expect(first).resolves.toBe('first');
    await expect(second).rejects.toBe('Path does not exist: /x');
    expect(others().slice(2)).toEqual([
      ['/reply?stream=page-1&call=c2', { method: 'GET', headers: { 'Brisklane-Session': 's3cr3t' }, credentials: 'omit' }],
      ['/reply?stream=page-1&call=c1', { method: 'GET', headers: { 'Brisklane-Session': 's3cr3t' }, credentials: 'omit' }],
    ]);
  });

  it('takes a reply sent in a binary form only for a call that asked for it', async () => {
    const binaryResponse = () =>
      new Response(new Uint8Array([1, 2, 3]), { headers: { 'Content-Type': 'application/x-brisklane-scan-tree' } });
    const { fetchFn, streams, others } = backEnd((url) => (url === '/invoke' ? jsonResponse({ pending: true }) : binaryResponse()));
    const transport = httpTransport(fetchFn, signedIn, 'page-1');
    const asked = transport.call('start_scan', { path: '/x' }, { binary: true });
    await vi.waitFor(() => expect(streams).toHaveLength(1));
    await vi.waitFor(() => expect(others()).toHaveLength(1));
    streams[0].send(event(REPLY_EVENT, '"c1"'));
    const reply = await asked;
    expect(reply).toBeInstanceOf(BinaryReply);
    expect((reply as BinaryReply).mediaType).toBe('application/x-brisklane-scan-tree');
    expect([...new Uint8Array((reply as BinaryReply).bytes)]).toEqual([1, 2, 3]);
    expect(JSON.parse(String(others()[0][1].body))).toMatchObject({ cmd: 'start_scan', binary: true });
    // A call that did not ask reads the body as the JSON reply object, which this is not.
    const plain = httpTransport(backEnd(() => binaryResponse()).fetchFn, signedIn, 'page-2');
    await expect(plain.call('start_scan', {})).rejects.toBeInstanceOf(Error);
  });

  it('opens one event stream and parses each message as JSON for its subscribers', async () => {
    const { fetchFn, streams } = backEnd(() => jsonResponse(null));
    const transport = httpTransport(fetchFn, signedIn, 'page-1');
    const progress = vi.fn();
    const navigate = vi.fn();
    transport.subscribe('large://progress', progress);
    const stop = transport.subscribe('menubar://navigate', navigate);
    await vi.waitFor(() => expect(streams).toHaveLength(1));
    streams[0].send(event('large://progress', '{"files":3}') + event('large://progress', 'not json') + event('menubar://navigate', '"junk"'));
    await vi.waitFor(() => expect(navigate).toHaveBeenCalled());
    stop();
    streams[0].send(event('menubar://navigate', '"monitor"') + event('large://progress', '{"files":4}'));
    await vi.waitFor(() => expect(progress).toHaveBeenCalledTimes(2));
    expect(progress.mock.calls).toEqual([[{ files: 3 }], [{ files: 4 }]]);
    expect(navigate.mock.calls).toEqual([['junk']]);
    expect(streams).toHaveLength(1);
  });

  it('connects the event stream again after it ended, and gives up when it is refused', async () => {
    const pauses: number[] = [];
    let refuse = false;
    const streams: ReturnType<typeof eventStream>[] = [];
    const fetchFn = vi.fn(async () => {
      if (refuse) return new Response('not signed in', { status: 401 });
      const stream = eventStream();
      streams.push(stream);
      return stream.response;
    });
    const transport = httpTransport(fetchFn, signedIn, 'page-1', async (ms) => void pauses.push(ms));
    const heard = vi.fn();
    transport.subscribe('menubar://navigate', heard);
    await vi.waitFor(() => expect(streams).toHaveLength(1));
    streams[0].end();
    await vi.waitFor(() => expect(streams).toHaveLength(2));
    streams[1].send(event('menubar://navigate', '"junk"'));
    await vi.waitFor(() => expect(heard).toHaveBeenCalledWith('junk'));
    refuse = true;
    streams[1].end();
    await vi.waitFor(() => expect(fetchFn).toHaveBeenCalledTimes(3));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(fetchFn).toHaveBeenCalledTimes(3);
    expect(pauses).toEqual([RECONNECT_MS, RECONNECT_MS]);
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
