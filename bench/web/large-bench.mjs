// The page on large worlds in Debian's headless Chromium: what a picture of the view costs at
// Fit and at 1:1, and Maximum's generations and pictures per second against the unpainted
// rate, for Life on 1024², 4096² and 16384² soups (one thread: the page runs no workers).
//   node bench/web/large-bench.mjs --site build-web/site [--sizes 1024,4096,16384]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { serve, launch, waitForState } from '../../tests/web/common.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((a, v, i, all) =>
  (v.startsWith('--') ? a.concat([[v.slice(2), all[i + 1]]]) : a), []));
const site = resolve(args.site);
const sizes = (args.sizes || '1024,4096,16384').split(',').map(Number);

const scratch = mkdtempSync(join(tmpdir(), 'kineta-web-large-bench-'));
const server = await serve(site);
const browser = await launch(join(scratch, 'profile'));
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800, deviceScaleFactor: 1 });
  console.log('size     zoom   view       picture ms  unpainted gen/s  Maximum gen/s  pictures/s  share');
  for (const n of sizes) {
    await page.goto(`${server.url}?size=${n}x${n}&seed=1`);
    await waitForState(page, ['ready'], 120000);
    await page.evaluate(() => document.getElementById('random-map').click());
    // Unpainted: a batch long enough to time (at least ~0.5 s).
    const unpainted = await page.evaluate((cells) => {
      const p = window.kinetaPage;
      const g = Math.max(2, Math.round(4e8 / cells));
      p.benchmark('B3/S23', 1);
      let best = 0;
      for (let i = 0; i < 2; i++) best = Math.max(best, p.benchmark('B3/S23', g).perSecond);
      return best;
    }, n * n);
    for (const zoom of ['fit', 1]) {
      const r = await page.evaluate(async (z) => {
        const p = window.kinetaPage;
        p.setZoom(z);
        const reps = 20, t = performance.now();
        for (let i = 0; i < reps; i++) p.paintNow();
        const pictureMs = (performance.now() - t) / reps;
        p.setSpeed('max');
        const g0 = p.generationsRun, f0 = p.paints, t0 = performance.now();
        p.setRunning(true);
        await new Promise((res) => setTimeout(res, 3000));
        p.setRunning(false);
        const s = (performance.now() - t0) / 1000;
        const v = p.view;
        return { pictureMs, gens: (p.generationsRun - g0) / s, paints: (p.paints - f0) / s,
          view: `${v.cols}x${v.rows}`, scale: v.scale > 0 ? v.scale + ':1' : '1:' + -v.scale };
      }, zoom);
      console.log(`${(n + '²').padEnd(8)} ${r.scale.padEnd(6)} ${r.view.padEnd(10)} ${r.pictureMs.toFixed(2).padStart(10)}  ` +
        `${unpainted.toFixed(1).padStart(15)}  ${r.gens.toFixed(1).padStart(13)}  ${r.paints.toFixed(1).padStart(10)}  ` +
        `${(r.gens / unpainted).toFixed(2).padStart(5)}`);
    }
  }
} finally {
  await browser.close();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
}
