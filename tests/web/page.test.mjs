// The browser page against the batch tool: the same experiment, seed and generation count
// give the same pixels; a saved experiment has the same bytes; a dropped pattern loads;
// what the page cannot run is said; links are checked.
//   node page.test.mjs --site build-web/site --cli build/cli/kineta-cli --library library
import { mkdtempSync, readFileSync, rmSync, existsSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { execFileSync } from 'node:child_process';
import { serve, launch, decodePng, waitForState, canvasPixels } from './common.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((a, v, i, all) =>
  (v.startsWith('--') ? a.concat([[v.slice(2), all[i + 1]]]) : a), []));
const site = resolve(args.site), cli = resolve(args.cli), library = resolve(args.library);

const scratch = mkdtempSync(join(tmpdir(), 'kineta-web-test-'));
let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}

// The batch tool run in the library folder, as the page runs in its copy of it.
function cliRun(...cmd) { execFileSync(cli, cmd, { cwd: library, stdio: ['ignore', 'ignore', 'pipe'] }); }

function cliScreenshot(cmd) {
  const out = join(scratch, `cli-${Math.random().toString(36).slice(2)}.png`);
  cliRun(...cmd, '--screenshot', out);
  return decodePng(readFileSync(out));
}

function differing(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i += 4)
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) n++;
  return n;
}

const server = await serve(site);
const browser = await launch(join(scratch, 'profile'));
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 800, height: 600, deviceScaleFactor: 1 });
  page.on('pageerror', (e) => { console.log('page error:', e.message); failures++; });

  // One experiment of each world type, and rules with an initial random fill and with
  // random input, so the random sources must agree too.
  const cases = [
    ['life.jc', 7, 300],                 // eight neighbours, wrapped
    ['life-guns.jc', 3, 200],            // eight neighbours, open edges
    ['rock-paper-scissors.jc', 11, 150], // sum of 8
    ['heat.jc', 5, 120],                 // sum of 4, random plane
    ['rule30.jc', 1, 150],               // one-dimensional, 1-bit neighbours
    ['cyclic4.jc', 2, 150],              // one-dimensional, 2-bit neighbours
    ['sums16.jc', 4, 100],               // one-dimensional, 4-bit neighbours
    ['life-history.jc', 9, 80],          // initial random fill
    ['sparks.jc', 13, 90],               // random input every generation
  ];
  for (const [exp, seed, gens] of cases) {
    await page.goto(`${server.url}?experiment=${exp}&seed=${seed}&generations=${gens}&embed=1&zoom=1&speed=max`);
    const s = await waitForState(page, ['done', 'error']);
    const px = await canvasPixels(page);
    const ref = cliScreenshot(['--seed', String(seed), '--rule', exp, '-n', String(gens)]);
    const d = s.state === 'done' && ref.width === 320 && ref.height === 200 ? differing(px, ref.rgba) : -1;
    check(d === 0 && s.generation === gens && s.messages.length === 0,
      `${exp} seed ${seed}, ${gens} generations: ${d} pixels differ from kineta-cli (generation ${s.generation}, ${s.messages.length} messages)`);
  }

  // Embed mode shows the world at the top-left corner and nothing of the toolbar.
  {
    const box = await page.evaluate(() => {
      const r = document.getElementById('world').getBoundingClientRect();
      return { x: r.x, y: r.y, w: r.width, h: r.height, toolbar: getComputedStyle(document.getElementById('toolbar')).display };
    });
    check(box.x === 0 && box.y === 0 && box.w === 320 && box.h === 200 && box.toolbar === 'none',
      `embed mode: world at (${box.x}, ${box.y}) size ${box.w} x ${box.h}, toolbar ${box.toolbar}`);
  }

  // The footer names the release in the source tree's VERSION file, as the batch tool does.
  {
    const release = readFileSync(join(library, '..', 'VERSION'), 'latin1').trim();
    const cliVersion = execFileSync(cli, ['--version']).toString().trim();
    await page.goto(server.url);
    await page.waitForFunction(() => document.getElementById('version').textContent !== '', { timeout: 30000 });
    const shown = await page.evaluate(() => document.getElementById('version').textContent);
    check(shown === release && cliVersion === `kineta-cli ${release}`,
      `footer shows version ${shown}, VERSION holds ${release}, kineta-cli says "${cliVersion}"`);
  }

  // Save Experiment from the page: a download with the batch tool's bytes.
  {
    const downloads = join(scratch, 'downloads');
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.goto(`${server.url}?experiment=life.jc&seed=21&generations=40&speed=max`);
    await waitForState(page, ['done', 'error']);
    await page.select('#save', 'experiment');
    const file = join(downloads, 'life.jc');
    for (let i = 0; i < 200 && !existsSync(file); i++) await new Promise((r) => setTimeout(r, 50));
    const ref = join(scratch, 'cli-life.jc');
    cliRun('--seed', '21', '--rule', 'life.jc', '-n', '40', '--save-experiment', ref);
    const same = existsSync(file) && Buffer.compare(readFileSync(file), readFileSync(ref)) === 0;
    check(same, `Save Experiment downloads ${existsSync(file) ? readdirSync(downloads).join(', ') : 'nothing'}, byte-identical to kineta-cli --save-experiment: ${same}`);
  }

  // A pattern dropped on the page replaces the world as Load Pattern does.
  {
    await page.goto(`${server.url}?seed=3&zoom=1`);
    await waitForState(page, ['ready', 'error']);
    const bytes = Array.from(readFileSync(join(library, 'circuit.jcp')));
    await page.evaluate(async (b) => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(b)], 'circuit.jcp'));
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, bytes);
    await page.waitForFunction(() => window.kinetaPage.paints > 1, { timeout: 10000 });
    await new Promise((r) => setTimeout(r, 200));
    const px = await canvasPixels(page);
    const ref = cliScreenshot(['--seed', '3', '--pattern', 'circuit.jcp']);
    const d = differing(px, ref.rgba);
    check(d === 0, `dropped circuit.jcp: ${d} pixels differ from kineta-cli --pattern`);
  }

  // Patterns from elsewhere: an RLE file of the library with the rule it names, run and
  // saved back as RLE with the batch tool's bytes; a PNG is refused with its reason.
  {
    await page.goto(`${server.url}?experiment=gosper-gun.rle&seed=2&generations=60&embed=1&zoom=1&speed=max`);
    const s = await waitForState(page, ['done', 'error']);
    const px = await canvasPixels(page);
    const ref = cliScreenshot(['--seed', '2', '--pattern', 'gosper-gun.rle', '-n', '60']);
    const d = differing(px, ref.rgba);
    check(d === 0 && s.generation === 60, `gosper-gun.rle, 60 generations: ${d} pixels differ from kineta-cli (rule ${await page.evaluate(() => window.kinetaPage.api.ruleName())})`);

    const downloads = join(scratch, 'downloads-rle');
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.goto(`${server.url}?experiment=gosper-gun.rle&seed=2&generations=60&speed=max`);
    await waitForState(page, ['done', 'error']);
    await page.select('#save', 'rle');
    let file = '';
    for (let i = 0; i < 200 && !file; i++) {
      if (existsSync(downloads)) file = readdirSync(downloads).filter((n) => n.endsWith('.rle'))[0] || '';
      if (!file) await new Promise((r) => setTimeout(r, 50));
    }
    const ref2 = join(scratch, 'cli-gun.rle');
    cliRun('--seed', '2', '--pattern', 'gosper-gun.rle', '-n', '60', '--save-pattern', ref2);
    const same = file !== '' && Buffer.compare(readFileSync(join(downloads, file)), readFileSync(ref2)) === 0;
    check(same, `Save as RLE downloads ${file || 'nothing'}, byte-identical to kineta-cli --save-pattern: ${same}`);

    await page.goto(`${server.url}?seed=1`);
    await waitForState(page, ['ready', 'error']);
    await page.evaluate(async () => {
      const dt = new DataTransfer();  // a PNG signature is all the page looks at before refusing
      dt.items.add(new File([new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10])], 'picture.png'));
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    });
    await page.waitForFunction(() => window.kinetaPage.messages.length > 0, { timeout: 10000 });
    const msgs = await page.evaluate(() => window.kinetaPage.messages.map((m) => m.text));
    check(msgs.some((m) => /PNG pictures are not read in the web page/.test(m)), `a dropped PNG is refused with its reason: ${msgs.join(' | ')}`);
  }

  // An own-code module is not run: the page says so and the world runs on.
  {
    await page.goto(`${server.url}?experiment=sand.jc&generations=5&speed=max`);
    const s = await waitForState(page, ['done', 'error']);
    const said = s.messages.some((m) => /Own-code user evaluators cannot run/.test(m.text));
    check(said && s.generation === 5, `sand.jc: message about the own-code module (${said}), generation ${s.generation}`);
  }

  // A native plug-in is refused without asking, with a message.
  {
    await page.goto(`${server.url}?experiment=spinquad.jc`);
    const s = await waitForState(page, ['ready', 'error']);
    const said = s.messages.some((m) => /asks for a user evaluator, which the page does not run/.test(m.text));
    check(said && s.generation === 0, `spinquad.jc: the plug-in is not loaded, with a message (${said})`);
  }

  // Links: only files of this site, numbers checked.
  {
    await page.goto(`${server.url}?url=${encodeURIComponent('http://example.invalid/x.jc')}&seed=x1`);
    const s = await waitForState(page, ['ready', 'error']);
    const offsite = s.messages.some((m) => /must name a file on this site/.test(m.text));
    const badSeed = s.messages.some((m) => /seed=x1 is not a whole number/.test(m.text));
    check(offsite && badSeed, `links: off-site url refused (${offsite}), bad seed reported (${badSeed})`);

    await page.goto(`${server.url}?url=library/wires.jc&seed=5&generations=30&embed=1&zoom=1&speed=max`);
    const w = await waitForState(page, ['done', 'error']);
    const px = await canvasPixels(page);
    const ref = cliScreenshot(['--seed', '5', '--rule', 'wires.jc', '-n', '30']);
    const d = differing(px, ref.rgba);
    check(d === 0 && w.generation === 30, `?url=library/wires.jc: ${d} pixels differ from kineta-cli`);
  }

  // Links at their edges: a % in url= that starts no escape is reported and the other
  // parameters still apply; seed= takes 0 to 2^32 - 1 as the batch tool does; embed= is
  // on only when it is 1.
  {
    await page.goto(`${server.url}?url=library/wi%zzres.jc&seed=0&generations=7&embed=1&zoom=1&speed=max`);
    const s = await waitForState(page, ['done', 'error']);
    const bad = s.messages.some((m) => /url=library\/wi%zzres\.jc holds a % that is not followed by the hex digits/.test(m.text));
    const px = await canvasPixels(page);
    const d = differing(px, cliScreenshot(['--seed', '0', '-n', '7']).rgba);
    // (the generator takes seeds 0 and 1 alike, as srandom does; 2 gives another world)
    const d1 = differing(px, cliScreenshot(['--seed', '2', '-n', '7']).rgba);
    check(s.state === 'done' && bad && s.generation === 7 && s.messages.length === 1 && d === 0 && d1 > 0,
      `?url= with a bad % escape: state ${s.state}, reported (${bad}), generation ${s.generation}, ` +
      `seed 0 applied (${d} pixels differ from kineta-cli --seed 0, ${d1} from --seed 2)`);

    for (const [seed, ok] of [['4294967295', true], ['4294967296', false], ['0', true]]) {
      await page.goto(`${server.url}?seed=${seed}&generations=0`);
      const t = await waitForState(page, ['done', 'error']);
      const refused = t.messages.some((m) => m.text.includes(`seed=${seed} is not a whole number from 0 to 4294967295`));
      check(t.state === 'done' && refused === !ok && t.messages.length === (ok ? 0 : 1),
        `?seed=${seed} ${ok ? 'taken' : 'refused'}: ${t.messages.map((m) => m.text).join(' | ') || 'no message'}`);
    }

    for (const [value, on] of [['0', false], ['1', true], ['', false], ['yes', false]]) {
      await page.goto(`${server.url}?embed=${value}&seed=1`);
      await waitForState(page, ['ready', 'error']);
      const got = await page.evaluate(() => ({
        cls: document.body.classList.contains('embed'),
        toolbar: getComputedStyle(document.getElementById('toolbar')).display,
      }));
      check(got.cls === on && (got.toolbar === 'none') === on,
        `?embed=${value}: embed mode ${got.cls ? 'on' : 'off'}, toolbar ${got.toolbar}`);
    }
  }

  // The pattern saves: the uncompressed binary is ':' 1, the visible block row by row with
  // its zero border columns, then 6, each cell as its plane byte (its state rotated right
  // by one bit), worked out here from the page's cells; the compressed one is ':' 0 and
  // its own length, high byte first.
  {
    await page.goto(`${server.url}?seed=4&generations=0`);
    await waitForState(page, ['done', 'error']);
    const states = await page.evaluate(() => {
      const api = window.kinetaPage.api, out = [];
      for (let y = 0; y < 200; y++) for (let x = 0; x < 320; x++) out.push(api.getState(x, y));
      return out;
    });
    const want = [0x3a, 1];
    for (let y = 0; y < 200; y++) {
      want.push(0);
      for (let x = 0; x < 320; x++) { const v = states[y * 320 + x]; want.push(((v >> 1) | (v << 7)) & 255); }
      want.push(0);
    }
    want.push(6);
    const saved = {};
    for (const form of ['pattern-bin', 'pattern']) {
      const downloads = join(scratch, 'downloads-' + form);
      const cdp = await page.createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      await page.select('#save', form);
      let file = '';
      for (let i = 0; i < 200 && !file; i++) {
        if (existsSync(downloads)) file = readdirSync(downloads).filter((n) => n.endsWith('.jcp'))[0] || '';
        if (!file) await new Promise((r) => setTimeout(r, 50));
      }
      saved[form] = file ? readFileSync(join(downloads, file)) : Buffer.alloc(0);
      await page.select('#save', '');
    }
    const plain = saved['pattern-bin'], packed = saved['pattern'];
    const same = plain.length === want.length && want.every((b, i) => plain[i] === b);
    const header = packed.length > 4 && packed[0] === 0x3a && packed[1] === 0 && packed.readUInt16BE(2) === packed.length;
    check(same && header && packed.length < plain.length,
      `Pattern, uncompressed: ${plain.length} bytes, as worked out (${same}); Pattern, compressed: ${packed.length} bytes, ` +
      `header ':' 0 and its length (${header})`);
  }

  // Drawing: a stroke between two distant pointer events leaves a connected line.
  {
    await page.goto(`${server.url}?seed=1&zoom=2`);
    await waitForState(page, ['ready', 'error']);
    await page.evaluate(() => { window.kinetaPage.api.loadRule('n(3323)'); });
    const r = await page.evaluate(() => {
      const b = document.getElementById('world').getBoundingClientRect();
      return { x: b.x, y: b.y };
    });
    await page.evaluate(() => document.getElementById('draw-state').value = '5');
    await page.evaluate(() => document.getElementById('draw-state').dispatchEvent(new Event('change')));
    await page.mouse.move(r.x + 2 * 10 + 1, r.y + 2 * 20 + 1);
    await page.mouse.down();
    await page.mouse.move(r.x + 2 * 60 + 1, r.y + 2 * 45 + 1, { steps: 1 });
    await page.mouse.up();
    const cells = await page.evaluate(() => {
      const api = window.kinetaPage.api, out = [];
      for (let x = 10; x <= 60; x++) {
        let found = false;
        for (let y = 20; y <= 45; y++) if (api.getState(x, y) === 5) found = true;
        out.push(found);
      }
      return { columns: out, ends: [api.getState(10, 20), api.getState(60, 45)] };
    });
    check(cells.columns.every(Boolean) && cells.ends[0] === 5 && cells.ends[1] === 5,
      `drawing: every column of the stroke holds a cell of state 5 (${cells.columns.filter(Boolean).length}/51), both ends drawn`);
  }
} finally {
  await browser.close();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
}
if (failures) {
  console.log(`${failures} check(s) failed`);
  process.exit(1);
}
console.log('all checks passed');
