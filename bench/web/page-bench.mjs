// The page's engine in Debian's headless Chromium against the native batch tool: generations
// per second of Life (unpainted, as kineta-cli -n runs), frames painted per second at Full
// speed (one generation, then one paint), and Maximum's generations per second against the
// unpainted rate (the target: at least 0.8 of it while painting 60 pictures a second).
//   node bench/web/page-bench.mjs --site build-web/site --cli build/cli/kineta-cli [--generations N]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { execFileSync } from 'node:child_process';
import { serve, launch, waitForState } from '../../tests/web/common.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((a, v, i, all) =>
  (v.startsWith('--') ? a.concat([[v.slice(2), all[i + 1]]]) : a), []));
const site = resolve(args.site), cli = resolve(args.cli);
const gens = Number(args.generations || 20000);

function nativeRate() {
  // The difference of two runs takes out the start-up.
  const time = (n) => {
    const t0 = process.hrtime.bigint();
    execFileSync(cli, ['--seed', '1', '--rule', 'n(3323)', '-n', String(n)]);
    return Number(process.hrtime.bigint() - t0) / 1e6;
  };
  const best = (n) => Math.min(time(n), time(n), time(n));
  const ms = best(gens) - best(0);
  return gens * 1000 / ms;
}

const scratch = mkdtempSync(join(tmpdir(), 'kineta-web-bench-'));
const server = await serve(site);
const browser = await launch(join(scratch, 'profile'));
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800, deviceScaleFactor: 1 });
  await page.goto(`${server.url}?seed=1`);
  await waitForState(page, ['ready']);
  const simd = await page.evaluate(() => WebAssembly.validate(new Uint8Array([
    0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11])));
  const rateOn = async (path) => {
    let best = 0;
    await page.evaluate((p) => window.kinetaPage.api.setKernelPath(p), path);
    for (let i = 0; i < 3; i++) {
      const r = await page.evaluate((g) => window.kinetaPage.benchmark('n(3323)', g), gens);
      best = Math.max(best, r.perSecond);
    }
    return best;
  };
  const portable = await rateOn(0);
  const web = await rateOn(1);
  const native = nativeRate();

  // Full speed for two seconds: paints per second (each paint follows one generation).
  const painted = await page.evaluate(async () => {
    const p = window.kinetaPage;
    p.setSpeed('full');
    const g0 = p.generationsRun, f0 = p.paints, t0 = performance.now();
    p.setRunning(true);
    await new Promise((r) => setTimeout(r, 2000));
    p.setRunning(false);
    const s = (performance.now() - t0) / 1000;
    return { gens: (p.generationsRun - g0) / s, paints: (p.paints - f0) / s };
  });
  const maximum = await page.evaluate(async () => {
    const p = window.kinetaPage;
    p.setSpeed('max');
    const g0 = p.generationsRun, f0 = p.paints, t0 = performance.now();
    p.setRunning(true);
    await new Promise((r) => setTimeout(r, 2000));
    p.setRunning(false);
    const s = (performance.now() - t0) / 1000;
    return { gens: (p.generationsRun - g0) / s, paints: (p.paints - f0) / s };
  });
  console.log(`WebAssembly SIMD in this browser: ${simd ? 'yes' : 'no'}`);
  console.log(`Life, ${gens} generations unpainted, portable path: page ${portable.toFixed(0)}/s`);
  console.log(`Life, ${gens} generations unpainted, SIMD path: page ${web.toFixed(0)}/s, native kineta-cli ${native.toFixed(0)}/s, ratio ${(web / native).toFixed(2)}`);
  console.log(`Full speed: ${painted.gens.toFixed(0)} generations/s, ${painted.paints.toFixed(0)} paints/s`);
  const share = maximum.gens / web;
  const verdict = share >= 0.8 && maximum.paints >= 57 ? 'meets' : 'misses';
  console.log(`Maximum: ${maximum.gens.toFixed(0)} generations/s, ${maximum.paints.toFixed(0)} paints/s, ` +
    `${share.toFixed(2)} of the unpainted rate: ${verdict} the target of 0.8 at 60 paints/s`);
} finally {
  await browser.close();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
}
