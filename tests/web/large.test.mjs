// The page at other world sizes, against the batch tool: ?size= and its messages, the view
// at 1:1 and zoomed out pixel for pixel as kineta-cli --screenshot, panning with the mouse,
// pinch and two-finger pan with touch, square cells on a phone, drawing zoomed out, and a
// size the browser's memory cannot hold.
//   node large.test.mjs --site build-web/site --cli build/cli/kineta-cli --library library
import { mkdtempSync, readFileSync, rmSync, existsSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { serve, launch, decodePng, waitForState, canvasPixels } from './common.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((a, v, i, all) =>
  (v.startsWith('--') ? a.concat([[v.slice(2), all[i + 1]]]) : a), []));
const site = resolve(args.site), cli = resolve(args.cli), library = resolve(args.library);

const scratch = mkdtempSync(join(tmpdir(), 'kineta-web-large-'));
let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}

// zoom: the screenshot's --zoom (1, or 1:K zoomed out).
function cliScreenshot(cmd, zoom = '1') {
  const out = join(scratch, `cli-${Math.random().toString(36).slice(2)}.png`);
  execFileSync(cli, [...cmd, '--screenshot', out, '--zoom', zoom], { cwd: library, stdio: ['ignore', 'ignore', 'pipe'] });
  return decodePng(readFileSync(out));
}

// Pixels of the page's canvas (w x h RGBA) that differ from the reference picture's
// w x h block at (x0, y0); -1 when the block does not lie inside the reference.
function differingAt(px, w, h, ref, x0, y0) {
  if (x0 < 0 || y0 < 0 || x0 + w > ref.width || y0 + h > ref.height || px.length !== w * h * 4) return -1;
  let n = 0;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 4, j = ((y0 + y) * ref.width + x0 + x) * 4;
      if (px[i] !== ref.rgba[j] || px[i + 1] !== ref.rgba[j + 1] || px[i + 2] !== ref.rgba[j + 2]) n++;
    }
  return n;
}

// As kineta-cli --random-map --rule RULE -n N: a Random Map, then the rule, then N generations.
const randomRun = (page, rule, n) => page.evaluate((r, k) => {
  document.getElementById('random-map').click();
  return window.kinetaPage.benchmark(r, k);
}, rule, n);

const view = (page) => page.evaluate(() => {
  const r = document.getElementById('world').getBoundingClientRect();
  return { ...window.kinetaPage.view, left: r.left, top: r.top, width: r.width, height: r.height, dpr: devicePixelRatio };
});

// The page's canvas against the batch tool's picture of the whole world at the same zoom,
// at the view's origin.
async function compareView(page, ref, what) {
  const v = await view(page);
  const d = differingAt(await canvasPixels(page), v.cols, v.rows, ref, v.ox, v.oy);
  check(d === 0, `${what}: view ${v.cols} x ${v.rows} at (${v.ox}, ${v.oy}) of ${ref.width} x ${ref.height}, ${d} pixels differ from kineta-cli`);
  return v;
}

const server = await serve(site);
const browser = await launch(join(scratch, 'profile'));
try {
  const page = await browser.newPage();
  page.on('pageerror', (e) => { console.log('page error:', e.message); failures++; });
  await page.setViewport({ width: 800, height: 600, deviceScaleFactor: 1 });

  // An odd size, whole on the screen, at 1:1 and at 1:4 (blocks cut by the edges): every
  // byte random, so all 256 states and their colours show, and a block its largest state.
  for (const zoom of ['1', '1:4']) {
    await page.goto(`${server.url}?size=333x77&seed=3&zoom=${zoom}`);
    const s = await waitForState(page, ['ready', 'error']);
    await page.evaluate(() => document.getElementById('random-map').click());
    const ref = cliScreenshot(['--size', '333x77', '--seed', '3', '--random-map'], zoom);
    const v = await compareView(page, ref, `?size=333x77 at ${zoom}, Random Map`);
    check(s.messages.length === 0 && v.cols === ref.width && v.rows === ref.height,
      `?size=333x77 at ${zoom}: whole world in view (${v.cols} x ${v.rows}), ${s.messages.length} messages`);
  }

  // 1024 x 1024 on an 800 x 600 window: Fit by itself (the world is wider than the room);
  // at 1:4 the whole world; at 1:1 a part, panned with the middle button.
  {
    const cmd = ['--size', '1024x1024', '--seed', '8', '--random-map', '--rule', 'B3/S23', '-n', '30'];
    await page.goto(`${server.url}?size=1024x1024&seed=8`);
    await waitForState(page, ['ready', 'error']);
    await randomRun(page, 'B3/S23', 30);
    const fit = await view(page);
    const zoomShown = await page.evaluate(() => document.getElementById('zoom').value);
    // At 1:2 the world is 512 pixels tall, more than the room under the toolbar.
    check(fit.scale === -4 && fit.cols === 256 && fit.rows === 256 && zoomShown === 'fit',
      `1024 x 1024 opens at Fit: scale ${fit.scale}, ${fit.cols} x ${fit.rows}, zoom control "${zoomShown}"`);
    await compareView(page, cliScreenshot(cmd, '1:4'), '1024 x 1024 at 1:4');

    await page.select('#zoom', '1');
    const ref1 = cliScreenshot(cmd);
    const v0 = await compareView(page, ref1, '1024 x 1024 at 1:1, before panning');
    // From the middle of the world (where the zoom kept the centre), right and down.
    const x = v0.left + 300, y = v0.top + 200;
    await page.mouse.move(x, y);
    await page.mouse.down({ button: 'middle' });
    await page.mouse.move(x + 150, y + 120, { steps: 4 });
    await page.mouse.up({ button: 'middle' });
    const v1 = await compareView(page, ref1, '1024 x 1024 at 1:1, after a middle-button drag');
    check(v0.ox >= 150 && v0.oy >= 120 && v1.ox === v0.ox - 150 && v1.oy === v0.oy - 120,
      `middle-button drag by (150, 120): origin (${v0.ox}, ${v0.oy}) -> (${v1.ox}, ${v1.oy})`);

    // The wheel zooms in at the pointer: the cell under it stays (to within a cell).
    const px = v1.left + 200, py = v1.top + 100;
    const cellBefore = [v1.ox + 200, v1.oy + 100];
    await page.mouse.move(px, py);
    await page.mouse.wheel({ deltaY: -100 });
    await page.waitForFunction(() => window.kinetaPage.view.scale === 2, { timeout: 5000 }).catch(() => {});
    const v2 = await view(page);
    const cellAfter = [v2.ox + (px - v2.left) * v2.cols / v2.width, v2.oy + (py - v2.top) * v2.rows / v2.height];
    check(v2.scale === 2 && Math.abs(cellAfter[0] - cellBefore[0]) <= 1 && Math.abs(cellAfter[1] - cellBefore[1]) <= 1,
      `wheel at cell (${cellBefore}): ${v2.scale}:1, the pointer over cell (${cellAfter.map(Math.floor)})`);
    await compareView(page, ref1, '1024 x 1024 at 2:1 after the wheel');
    await page.mouse.wheel({ deltaY: 200 });
    await page.waitForFunction(() => window.kinetaPage.view.scale === -2, { timeout: 5000 }).catch(() => {});
    await compareView(page, cliScreenshot(cmd, '1:2'), '1024 x 1024 at 1:2 after two notches of the wheel');
  }

  // Save as PNG: the whole world at 1:1, or zoomed out as far as 4096 pixels a side need
  // (an 8200 x 8 world at 1:4), as kineta-cli --screenshot draws it.
  for (const [size, zoom] of [['1024x1024', '1'], ['8200x8', '1:4']]) {
    await page.goto(`${server.url}?size=${size}&seed=4`);
    await waitForState(page, ['ready', 'error']);
    await page.evaluate(() => document.getElementById('random-map').click());
    const downloads = join(scratch, 'png-' + size);
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.select('#save', 'png');
    let file = '';
    for (let i = 0; i < 200 && !file; i++) {
      if (existsSync(downloads)) file = readdirSync(downloads).filter((n) => n.endsWith('.png'))[0] || '';
      if (!file) await new Promise((r) => setTimeout(r, 50));
    }
    const ref = cliScreenshot(['--size', size, '--seed', '4', '--random-map'], zoom);
    const got = file ? decodePng(readFileSync(join(downloads, file))) : { width: 0, height: 0, rgba: new Uint8Array(0) };
    const d = got.width === ref.width && got.height === ref.height ? differingAt(got.rgba, got.width, got.height, ref, 0, 0) : -1;
    const msgs = await page.evaluate(() => window.kinetaPage.messages.map((m) => m.text));
    const noted = msgs.some((m) => m.includes('at 1:4, each pixel the largest state of its 4 x 4 block'));
    check(d === 0 && noted === (zoom !== '1'),
      `Save as PNG of ${size}: ${file || 'nothing'} ${got.width} x ${got.height}, ${d} pixels differ from kineta-cli --zoom ${zoom}` +
      `${zoom !== '1' ? `, the scale noted (${noted})` : ''}`);
  }

  // Maximum on a world whose generation takes longer than a frame: generations back to
  // back, pictures when due; stopped, the picture is the world as it stopped.
  {
    await page.goto(`${server.url}?size=8192x8192&seed=6&zoom=1:32`);
    await waitForState(page, ['ready', 'error']);
    await randomRun(page, 'B3/S23', 0);
    await page.evaluate(() => { window.kinetaPage.setSpeed('max'); window.kinetaPage.setRunning(true); });
    await page.waitForFunction(() => window.kinetaPage.generationsRun >= 3, { timeout: 60000, polling: 10 });
    const r = await page.evaluate(() => {
      window.kinetaPage.setRunning(false);
      return { gens: window.kinetaPage.api.generation(), slow: window.kinetaPage.slowTicks };
    });
    const v = await view(page);
    const d = differingAt(await canvasPixels(page), v.cols, v.rows,
      cliScreenshot(['--size', '8192x8192', '--seed', '6', '--random-map', '--rule', 'B3/S23', '-n', String(r.gens)], '1:32'), v.ox, v.oy);
    check(r.slow > 0 && d === 0, `8192 x 8192 at Maximum: ${r.gens} generations, ${r.slow} of them one to a task; ` +
      `stopped, ${d} pixels differ from kineta-cli -n ${r.gens} at 1:32`);
  }

  // The size's messages are the batch tool's; the world stays as it was.
  {
    const r = spawnSync(cli, ['--size', '7x7'], { encoding: 'latin1' });
    const why = (/--size: (.*)/.exec(r.stderr) || [])[1] || '(no message from kineta-cli)';
    await page.goto(`${server.url}?size=7x7&seed=1`);
    const s = await waitForState(page, ['ready', 'error']);
    const size = await page.evaluate(() => [window.kinetaPage.api.width(), window.kinetaPage.api.height()]);
    check(s.messages.length === 1 && s.messages[0].text === `The link's size=7x7: ${why}; the world stays 320 x 200.` &&
      size[0] === 320 && size[1] === 200,
      `?size=7x7: "${s.messages.map((m) => m.text).join(' | ')}" (kineta-cli: "${why}"), world ${size.join(' x ')}`);
  }

  // The largest world, typed in the size control: empty, at Fit (1:64), and its edges
  // where they should be; the view's arguments are checked.
  {
    await page.goto(`${server.url}?seed=1`);
    await waitForState(page, ['ready', 'error']);
    const t0 = Date.now();
    await page.click('#size', { clickCount: 3 });
    await page.keyboard.type('16384x16384');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.kinetaPage.api.width() === 16384, { timeout: 60000 }).catch(() => {});
    const ms = Date.now() - t0;
    const got = await page.evaluate(() => {
      const api = window.kinetaPage.api;
      const t = performance.now();
      for (let i = 0; i < 5; i++) api.view(64, 0, 0, 256, 256);
      return {
        size: [api.width(), api.height()], messages: window.kinetaPage.messages.length, generation: api.generation(),
        edges: [api.getState(16383, 16383), api.getState(16384, 0), api.getState(0, 16384), api.getState(-1, 0)],
        refused: [[0, 0, 0, 1, 1], [65, 0, 0, 1, 1], [1, -1, 0, 1, 1], [1, 0, -1, 1, 1], [1, 0, 0, 0, 1], [1, 0, 0, 1, 0],
          [1, 0, 0, 8193, 1], [1, 0, 0, 1, 8193]].map((a) => api.view(...a)),
        paintMs: (performance.now() - t) / 5,
      };
    });
    const v = await view(page);
    check(got.size.join('x') === '16384x16384' && got.messages === 0 && got.generation === 0 && v.scale === -64 &&
      v.cols === 256 && v.rows === 256 && got.edges.join() === '0,-1,-1,-1' && got.refused.every((p) => p === 0),
      `size control 16384x16384: ${got.size.join(' x ')} in ${ms} ms, ${got.messages} messages, at scale ${v.scale} ` +
      `(${v.cols} x ${v.rows}), edges ${got.edges}, bad views refused (${got.refused}); the whole world at 1:64 in ${got.paintMs.toFixed(0)} ms`);
  }

  // Home centres the view on the live cells; on an empty world it leaves the view alone.
  {
    await page.goto(`${server.url}?size=4096x4096&zoom=1&seed=1`);
    await waitForState(page, ['ready', 'error']);
    await page.evaluate(() => window.kinetaPage.api.resize('4096x4096'));  // empty
    await page.keyboard.press('Home');
    const still = await view(page);
    await page.evaluate(() => {
      const api = window.kinetaPage.api;
      // (two in one row, so that the row's last live cell counts as well as its first)
      for (const [x, y] of [[3000, 1000], [3050, 1200], [2900, 1150], [3200, 1150]]) api.setState(x, y, 3);
    });
    await page.keyboard.press('Home');
    const v = await view(page);
    const centre = [v.ox + v.cols / 2, v.oy + v.rows / 2];
    check(still.ox === 0 && still.oy === 0 && Math.abs(centre[0] - 3050.5) <= 1 && Math.abs(centre[1] - 1100.5) <= 1,
      `Home: an empty world's view stays at (${still.ox}, ${still.oy}); live cells in x 2900..3200, y 1000..1200 ` +
      `put the view's centre at (${centre})`);
  }

  // Drawing at 1:4: a stroke sets the cells under the pointer's path, at the cell the
  // pointer is over (four cells a screen pixel each way).
  {
    await page.goto(`${server.url}?size=1024x1024&zoom=1:4&seed=1`);
    await waitForState(page, ['ready', 'error']);
    await page.evaluate(() => {
      const api = window.kinetaPage.api;
      api.loadRule('n(3323)');
      api.resize('1024x1024');  // empty
      document.getElementById('draw-state').value = '7';
      document.getElementById('draw-state').dispatchEvent(new Event('change'));
    });
    const v = await view(page);
    await page.mouse.move(v.left + 10.5, v.top + 20.5);
    await page.mouse.down();
    await page.mouse.move(v.left + 60.5, v.top + 20.5, { steps: 1 });
    await page.mouse.up();
    const got = await page.evaluate(() => {
      const api = window.kinetaPage.api;
      let n = 0;
      for (let y = 0; y < 1024; y += 1) for (let x = 0; x < 1024; x++) if (api.getState(x, y) !== 0) n++;
      return { n, row: Array.from({ length: 201 }, (_, i) => api.getState(42 + i, 82)) };
    });
    check(got.n === 201 && got.row.every((s) => s === 7),
      `drawing at 1:4 from screen (10.5, 20.5) to (60.5, 20.5): cells 42..242 of row 82 set to 7 (${got.row.filter((s) => s === 7).length}/201), ${got.n} cells set in all`);
  }

  // Touch on a phone: one finger draws, a second finger takes the stroke back and
  // pinches (zooming at the fingers' midpoint), two fingers move the view.
  {
    await page.setViewport({ width: 390, height: 760, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
    const cmd = ['--size', '4096x4096', '--seed', '6', '--random-map', '--rule', 'B3/S23', '-n', '4'];
    await page.goto(`${server.url}?size=4096x4096&seed=6&zoom=1:16`);
    await waitForState(page, ['ready', 'error']);
    await randomRun(page, 'B3/S23', 4);
    await page.$eval('#draw-state', (e) => { e.value = '5'; e.dispatchEvent(new Event('change')); });
    const cdp = await page.createCDPSession();
    const touch = (type, pts) => cdp.send('Input.dispatchTouchEvent',
      { type, touchPoints: pts.map(([x, y], id) => ({ x, y, id, radiusX: 1, radiusY: 1, force: 1 })) });
    const v0 = await view(page);
    const a = [v0.left + 100, v0.top + 128], b = [v0.left + 156, v0.top + 128];
    const mid = [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
    const anchor = [(mid[0] - v0.left + v0.ox) * 16, (mid[1] - v0.top + v0.oy) * 16];
    const first = [Math.floor((a[0] - v0.left + v0.ox) * 16), Math.floor((a[1] - v0.top + v0.oy) * 16)];
    const stateAt = (c) => page.evaluate((x, y) => window.kinetaPage.api.getState(x, y), c[0], c[1]);
    const firstBefore = await stateAt(first);
    await touch('touchStart', [a]);
    const firstDrawn = await stateAt(first);
    await touch('touchStart', [a, b]);
    const firstAfter = await stateAt(first);
    check(firstBefore !== 5 && firstDrawn === 5 && firstAfter === firstBefore,
      `the first finger draws cell (${first}) (${firstBefore} -> ${firstDrawn}); the second takes it back (${firstAfter})`);
    for (let i = 1; i <= 6; i++)
      await touch('touchMove', [[a[0] - 14 * i, a[1]], [b[0] + 14 * i, b[1]]]);  // the spread 56 -> 224
    const v1 = await view(page);
    const under = [(mid[0] - v1.left) * v1.cols / v1.width + v1.ox, (mid[1] - v1.top) * v1.rows / v1.height + v1.oy].map((c) => c * 4);
    check(v1.scale === -4 && Math.abs(under[0] - anchor[0]) <= 4 && Math.abs(under[1] - anchor[1]) <= 4,
      `pinch spread x4 from 1:16: 1:${-v1.scale}, the midpoint over cell (${under.map(Math.round)}), was (${anchor})`);
    const A = [a[0] - 84, a[1]], B = [b[0] + 84, b[1]];
    for (let i = 1; i <= 4; i++)
      await touch('touchMove', [[A[0] - 10 * i, A[1] - 8 * i], [B[0] - 10 * i, B[1] - 8 * i]]);
    await touch('touchEnd', []);
    const v2 = await view(page);
    // One block a CSS pixel at 1:4 on this phone: the view follows the fingers by 40 and 32.
    const want = [v1.ox + 40, v1.oy + 32];
    check(v2.ox === want[0] && v2.oy === want[1] && v2.ox + v2.cols < 1024 && v2.oy + v2.rows < 1024,
      `two-finger pan by (-40, -32): origin (${v1.ox}, ${v1.oy}) -> (${v2.ox}, ${v2.oy}), want (${want})`);
    // Nothing was drawn by the pinch's first finger.
    await compareView(page, cliScreenshot(cmd, '1:4'), 'after pinch and pan, the world as kineta-cli has it');

    // One finger alone draws.
    const p = [v2.left + 30.25, v2.top + 40.25];
    const cell = [Math.floor((30.25 * v2.cols / v2.width + v2.ox) * 4), Math.floor((40.25 * v2.rows / v2.height + v2.oy) * 4)];
    const before = await page.evaluate((c) => window.kinetaPage.api.getState(c[0], c[1]), cell);
    await touch('touchStart', [p]);
    await touch('touchEnd', []);
    const after = await page.evaluate((c) => window.kinetaPage.api.getState(c[0], c[1]), cell);
    check(before !== 5 && after === 5, `a one-finger tap at 1:4 sets cell (${cell}) from ${before} to ${after}`);
  }

  // Square cells at 390 pixels wide and device pixel ratios of 3 and 2.625: every cell the same
  // whole number of device pixels each way, the canvas inside the screen. At 2:1 the
  // 320 x 200 world is wider than the screen, so the page fits it at 1:1; asked for 2:1,
  // it shows a part, with square cells still.
  {
    const cases = [[3, 'seed=2', 1, true], [3, 'seed=2&zoom=2', 2, false], [3, 'size=1024x1024&seed=2', -4, true],
      [2.625, 'seed=2', 1, true], [2.625, 'seed=2&zoom=3', 3, false]];
    for (const [dpr, query, scale, whole] of cases) {
      await page.setViewport({ width: 390, height: 760, deviceScaleFactor: dpr, isMobile: true, hasTouch: true });
      await page.goto(`${server.url}?${query}`);
      await waitForState(page, ['ready', 'error']);
      const v = await view(page);
      const w = await page.evaluate(() => document.documentElement.clientWidth);
      const pw = v.width * dpr / v.cols, ph = v.height * dpr / v.rows;  // device pixels per canvas pixel
      const u = scale > 0 ? 1 : -scale;
      const isWhole = v.cols === Math.ceil((query.includes('1024') ? 1024 : 320) / u) &&
        v.rows === Math.ceil((query.includes('1024') ? 1024 : 200) / u);
      // (layout rounds sizes to 1/64 of a CSS pixel)
      check(v.scale === scale && Math.abs(pw - ph) < 0.005 && Math.abs(pw - Math.round(pw)) < 0.005 &&
        Math.round(pw) === Math.round(dpr * (scale > 0 ? scale : 1)) && v.left >= 0 && v.left + v.width <= w && isWhole === whole,
        `390 px at DPR ${dpr}, ?${query}: ${v.width.toFixed(2)} x ${v.height.toFixed(2)} CSS px for ${v.cols} x ${v.rows} ` +
        `(${pw.toFixed(3)} x ${ph.toFixed(3)} device px each) at ${v.scale > 0 ? v.scale + ':1' : '1:' + -v.scale}, ` +
        `left ${v.left}, screen ${w}`);
    }
  }
} finally {
  await browser.close();
}

// A browser that gives WebAssembly at most 128 MiB (as a phone may): a 16384 x 16384 world
// typed in the size control is refused with a message; the world stays as it was.
{
  const small = await launch(join(scratch, 'profile-small'), ['--js-flags=--wasm-max-mem-pages=2048']);
  try {
    const page = await small.newPage();
    await page.setViewport({ width: 800, height: 600, deviceScaleFactor: 1 });
    await page.goto(`${server.url}?seed=5&experiment=life.jc&generations=12&zoom=1&speed=max`);
    await waitForState(page, ['done', 'error']);
    const before = await canvasPixels(page);
    await page.$eval('#size', (e) => { e.value = '16384x16384'; e.dispatchEvent(new Event('change')); });
    await page.waitForFunction(() => window.kinetaPage.messages.length > 0, { timeout: 60000 });
    const got = await page.evaluate(() => ({
      messages: window.kinetaPage.messages.map((m) => m.text), size: [window.kinetaPage.api.width(), window.kinetaPage.api.height()],
      generation: window.kinetaPage.api.generation(), control: document.getElementById('size').value,
    }));
    const after = await canvasPixels(page);
    const same = before.length === after.length && before.every((b, i) => b === after[i]);
    const ref = cliScreenshot(['--seed', '5', '--rule', 'life.jc', '-n', '12']);
    check(got.messages.length === 1 && /no more memory: a world of 16384 x 16384 cells needs about \d+ MB\. The world stays 320 x 200\./.test(got.messages[0]) &&
      got.size.join('x') === '320x200' && got.control === '320x200' && got.generation === 12 && same &&
      differingAt(after, 320, 200, ref, 0, 0) === 0,
      `16384 x 16384 with 128 MiB: "${got.messages.join(' | ')}", world ${got.size.join(' x ')} at generation ${got.generation}, ` +
      `control "${got.control}", picture unchanged (${same})`);
  } finally {
    await small.close();
  }
}
server.close();
rmSync(scratch, { recursive: true, force: true });
if (failures) {
  console.log(`${failures} check(s) failed`);
  process.exit(1);
}
console.log('all checks passed');
