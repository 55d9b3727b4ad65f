// The guide's pictures of the page, taken in headless Chromium: the page on a desktop-sized
// window, on a phone-sized one, and a large world at Fit.
//   node tests/web/screenshot.mjs --site build-web/site --out docs/images
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { serve, launch, waitForState } from './common.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((a, v, i, all) =>
  (v.startsWith('--') ? a.concat([[v.slice(2), all[i + 1]]]) : a), []));
const site = resolve(args.site), out = resolve(args.out);
const scratch = mkdtempSync(join(tmpdir(), 'kineta-web-shot-'));
const server = await serve(site);
const browser = await launch(join(scratch, 'profile'));
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1100, height: 560, deviceScaleFactor: 1 });
  await page.goto(`${server.url}?experiment=rock-paper-scissors.jc&seed=5&generations=600&speed=max&zoom=2`);
  await waitForState(page, ['done']);
  await page.screenshot({ path: join(out, 'web-page.png') });

  await page.setViewport({ width: 390, height: 760, deviceScaleFactor: 1, isMobile: true, hasTouch: true });
  await page.goto(`${server.url}?experiment=wires.jc&seed=5&generations=200&speed=max&zoom=1`);
  await waitForState(page, ['done']);
  await page.screenshot({ path: join(out, 'web-phone.png') });

  // A 4096 x 4096 Life soup after 200 generations, the whole world at Fit.
  await page.setViewport({ width: 1100, height: 700, deviceScaleFactor: 1 });
  await page.goto(`${server.url}?size=4096x4096&seed=5`);
  await waitForState(page, ['ready']);
  await page.evaluate(() => {
    document.getElementById('random-map').click();
    window.kinetaPage.benchmark('B3/S23', 200);
  });
  await page.screenshot({ path: join(out, 'web-large.png') });
} finally {
  await browser.close();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
}
