// Shared by the page test and the page benchmark: a static server for the built site,
// Debian's Chromium started headless through puppeteer-core, and a PNG decoder for the
// batch tool's screenshots.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { join, normalize, extname, delimiter } from 'node:path';
import { inflateSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.json': 'application/json', '.png': 'image/png',
};

// Serves dir on 127.0.0.1 at a free port; resolves to { url, close }.
export function serve(dir) {
  const server = createServer(async (req, res) => {
    try {
      const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
      let file = normalize(join(dir, path));
      if (!file.startsWith(normalize(dir))) throw new Error('outside');
      if ((await stat(file)).isDirectory()) file = join(file, 'index.html');
      const body = await readFile(file);
      res.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream' });
      res.end(body);
    } catch (e) {
      res.writeHead(404);
      res.end('not found');
    }
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() });
    });
  });
}

// The Chromium on PATH (or KINETA_CHROMIUM), never a downloaded one.
export function findChromium() {
  if (process.env.KINETA_CHROMIUM) return process.env.KINETA_CHROMIUM;
  for (const d of (process.env.PATH || '').split(delimiter)) {
    for (const n of ['chromium', 'chromium-browser']) {
      if (d && existsSync(join(d, n))) return join(d, n);
    }
  }
  throw new Error('no chromium on PATH (Debian package chromium; or set KINETA_CHROMIUM)');
}

// extra: more Chromium switches (a smaller memory for WebAssembly, say).
export async function launch(userDataDir, extra = []) {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${userDataDir}`, ...extra];
  // Chromium refuses to start as root with its sandbox; users run it without this flag.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: findChromium(), args, headless: true, protocolTimeout: 120000 });
}

// 8-bit RGB or RGBA PNG -> { width, height, rgba }.
export function decodePng(buf) {
  const sig = [137, 80, 78, 71, 13, 10, 26, 10];
  if (!sig.every((b, i) => buf[i] === b)) throw new Error('not a PNG');
  let pos = 8, width = 0, height = 0, type = 0;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos), name = buf.toString('latin1', pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (name === 'IHDR') {
      width = data.readUInt32BE(0); height = data.readUInt32BE(4);
      if (data[8] !== 8 || (data[9] !== 2 && data[9] !== 6) || data[12] !== 0) throw new Error('unsupported PNG form');
      type = data[9];
    } else if (name === 'IDAT') idat.push(data);
    pos += 12 + len;
  }
  const bpp = type === 6 ? 4 : 3, stride = width * bpp;
  const raw = inflateSync(Buffer.concat(idat));
  const out = new Uint8Array(width * height * 4);
  let prev = new Uint8Array(stride);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const cur = new Uint8Array(stride);
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      let p;
      if (f === 0) p = 0;
      else if (f === 1) p = a;
      else if (f === 2) p = b;
      else if (f === 3) p = (a + b) >> 1;
      else {
        const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      cur[i] = (line[i] + p) & 255;
    }
    for (let x = 0; x < width; x++) {
      out.set([cur[x * bpp], cur[x * bpp + 1], cur[x * bpp + 2], bpp === 4 ? cur[x * bpp + 3] : 255], (y * width + x) * 4);
    }
    prev = cur;
  }
  return { width, height, rgba: out };
}

// Waits until the page's kinetaPage.state is one of states; returns the page object's summary.
export async function waitForState(page, states, timeout = 60000) {
  await page.waitForFunction((s) => window.kinetaPage && s.includes(window.kinetaPage.state),
    { timeout, polling: 50 }, states);
  return page.evaluate(() => ({
    state: window.kinetaPage.state, error: window.kinetaPage.error || '',
    messages: window.kinetaPage.messages, generation: window.kinetaPage.api ? window.kinetaPage.api.generation() : -1,
  }));
}

// The canvas's backing pixels as RGBA.
export async function canvasPixels(page) {
  const data = await page.evaluate(() => {
    const c = document.getElementById('world');
    return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
  });
  return Uint8Array.from(data);
}
