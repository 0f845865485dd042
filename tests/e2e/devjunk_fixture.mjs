// Fixture homes for the developer-junk, chat-attachment and AI-model flows. Files are written
// with real bytes in whole 4096-byte blocks, so the sizes the scans report are exact.

import { symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { makeFixtureHome } from './harness.mjs';

const block = (count, fill = 'x') => Buffer.alloc(4096 * count, fill);
const MiB = 1024 * 1024;

// A Rust project big enough to count as build output, a Python project with a bytecode cache,
// npm's package cache, Xcode's build folder, Docker's logs, and a virtual disk kept for review.
export const devJunkFixture = {
  target: 'Developer/engine/target',
  pycache: 'Developer/tool/__pycache__',
  npmCache: '.npm/_cacache',
  derivedData: 'Library/Developer/Xcode/DerivedData/App-abc',
  dockerLog: 'Library/Containers/com.docker.docker/Data/log',
  dockerDisk: 'Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw',
};

export function makeDevJunkHome() {
  const home = makeFixtureHome({
    'Developer/engine/Cargo.toml': '[package]\nname = "engine"\n',
    [`${devJunkFixture.target}/debug/engine`]: Buffer.alloc(21 * MiB, 1),
    'Developer/tool/pyproject.toml': '[project]\nname = "tool"\n',
    [`${devJunkFixture.pycache}/main.cpython-312.pyc`]: block(2),
    [`${devJunkFixture.npmCache}/index-v5/aa`]: block(3),
    [`${devJunkFixture.derivedData}/Build/Intermediates.noindex/x.o`]: block(4),
    [`${devJunkFixture.dockerLog}/vm.log`]: block(1),
    [devJunkFixture.dockerDisk]: block(5),
  });
  // A second name for the projects folder must not list anything twice.
  symlinkSync(join(home, 'Developer'), join(home, 'dev'));
  return home;
}

export const chatFixture = {
  messages: 'Library/Messages/Attachments/0a',
  whatsapp: 'Library/Group Containers/group.net.whatsapp.WhatsApp.shared/Message/Media/491701234567@s.whatsapp.net',
  telegram: 'Library/Group Containers/6N38VWS5BX.ru.keepcoder.Telegram/appstore/account-1234/postbox/media',
  screenshot: 'Desktop/Screenshot 2024-01-01 at 09.00.00.png',
};

export function makeChatHome() {
  return makeFixtureHome({
    [`${chatFixture.messages}/AB12/photo.heic`]: block(4),
    [`${chatFixture.whatsapp}/video.mp4`]: block(3),
    [`${chatFixture.telegram}/m1`]: block(2),
    [chatFixture.screenshot]: block(1),
    'Desktop/notes.txt': block(1),
  });
}

// Two Ollama tags of one model: the weights are shared, each has its own configuration blob.
const hex = (c) => c.repeat(64);
const manifest = (config, layer) =>
  JSON.stringify({
    schemaVersion: 2,
    config: { mediaType: 'application/vnd.docker.container.image.v1+json', digest: `sha256:${hex(config)}` },
    layers: [{ mediaType: 'application/vnd.ollama.image.model', digest: `sha256:${hex(layer)}` }],
  });

export const ollamaFixture = {
  store: '.ollama/models',
  latest: '.ollama/models/manifests/registry.ollama.ai/library/llama3/latest',
  small: '.ollama/models/manifests/registry.ollama.ai/library/llama3/8b',
  weights: `.ollama/models/blobs/sha256-${hex('a')}`,
  latestConfig: `.ollama/models/blobs/sha256-${hex('b')}`,
  smallConfig: `.ollama/models/blobs/sha256-${hex('c')}`,
};

export function makeOllamaHome() {
  return makeFixtureHome({
    [ollamaFixture.latest]: manifest('b', 'a'),
    [ollamaFixture.small]: manifest('c', 'a'),
    [ollamaFixture.weights]: block(16),
    [ollamaFixture.latestConfig]: block(1),
    [ollamaFixture.smallConfig]: block(1),
  });
}
