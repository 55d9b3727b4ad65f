// The page around the WebAssembly core: toolbar, run loop, canvas, drawing, files and links.
// Every load and save goes through the core's own readers and writers on Emscripten's
// in-memory file system (the working folder /library holds the starter library and every
// file the user opens), so the page's files have the same bytes as the desktop program's.
'use strict';

(function () {
  let W = 320, H = 200;  // the world's size, from the core
  const params = new URLSearchParams(location.search);
  const embed = params.get('embed') === '1';
  if (embed) document.body.classList.add('embed');

  const $ = (id) => document.getElementById(id);
  const canvas = $('world');
  const ctx = canvas.getContext('2d', { alpha: false });

  // What tests and benchmarks read; state goes 'loading' -> 'ready' -> 'done' (after
  // &generations=N) or 'error'.
  const page = (window.kinetaPage = { state: 'loading', paints: 0, generationsRun: 0, slowTicks: 0, messages: [] });

  let K = null, api = null;
  let running = false;
  let speed = 'full';
  let remaining = -1;  // generations left of &generations=N; -1 = no limit
  let drawState = 1;

  // ---- messages ----
  function showLine(kind, text) {
    page.messages.push({ kind, text });
    if (embed) {
      console.warn(text);
      return;
    }
    const li = document.createElement('li');
    li.textContent = text;  // text from files is shown as text, never as markup
    if (kind === 'D') li.className = 'diagnostic';
    const list = $('messages');
    list.prepend(li);
    while (list.children.length > 8) list.lastChild.remove();
  }
  function pullMessages() {
    const text = api.takeMessages();
    if (!text) return;
    for (const line of text.split('\n')) {
      if (!line) continue;
      const kind = line[0], body = line.slice(2);
      if (kind === 'Q')
        showLine('M', 'This page runs no native code, so it answered no to: ' + body);
      else
        showLine(kind, body);
    }
  }
  function note(text) { showLine('M', text); }

  // ---- the view ----
  // The canvas holds one pixel per cell (zoomed in, n:1) or per k x k block of cells
  // (zoomed out, 1:k), each drawn as the same whole number of device pixels, so cells stay
  // square at every width and device pixel ratio. When the world is larger than the room
  // on the screen the canvas shows a part of it, from canvas pixel (ox, oy) of the whole
  // world's picture at that scale, and the view pans.
  const ZOOM_IN = [8, 7, 6, 5, 4, 3, 2, 1];
  const ZOOM_OUT = [2, 4, 8, 16, 32, 64];
  const LEVELS = ZOOM_IN.concat(ZOOM_OUT.map((k) => -k));  // largest picture first
  let scale = 2;          // n > 0: n:1; -k: 1:k
  let zoomChoice = null;  // what the user or the link chose: a level, 'fit', or null (automatic)
  let ox = 0, oy = 0;     // the view's first canvas pixel in the world's picture at this scale
  const view = { scale: 2, unit: 1, pix: 1, cols: 0, rows: 0, ox: 0, oy: 0 };
  page.view = view;

  const dpr = () => window.devicePixelRatio || 1;
  const unitOf = (sc) => (sc > 0 ? 1 : -sc);
  // Device pixels per canvas pixel.
  const pixOf = (sc) => Math.max(1, Math.round((sc > 0 ? sc : 1) * dpr()));
  const zoomName = (sc) => (sc > 0 ? sc + ':1' : '1:' + -sc);

  // The room for the world on the screen, in CSS pixels.
  function room() {
    if (embed) return { w: window.innerWidth, h: window.innerHeight };
    const main = document.querySelector('main');
    const cs = getComputedStyle(main);
    const w = main.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
    const top = $('stage').getBoundingClientRect().top + window.scrollY;
    const h = window.innerHeight - top - parseFloat(cs.paddingBottom);
    return { w: Math.max(64, w), h: Math.max(160, h) };
  }

  // Whether the whole world's picture at a scale fits the room (the width only, or both sides).
  function fits(sc, r, both) {
    const u = unitOf(sc), px = pixOf(sc) / dpr();
    return Math.ceil(W / u) * px <= r.w + 1e-9 && (!both || Math.ceil(H / u) * px <= r.h + 1e-9);
  }
  // Fit: the largest scale at which the whole world is in view.
  function fitScale() {
    const r = room();
    return LEVELS.find((sc) => fits(sc, r, true)) ?? LEVELS[LEVELS.length - 1];
  }
  // The scale for a choice; left to the page, 2:1 unless the world is wider than the room.
  function chosenScale() {
    if (zoomChoice === 'fit') return fitScale();
    if (zoomChoice !== null) return zoomChoice;
    return fits(2, room(), false) ? 2 : fitScale();
  }

  // The origin is kept in fractions, so that slow drags add up; the view starts at the
  // nearest whole canvas pixel.
  function clampOrigin() {
    const u = unitOf(scale);
    ox = Math.max(0, Math.min(ox, Math.ceil(W / u) - view.cols));
    oy = Math.max(0, Math.min(oy, Math.ceil(H / u) - view.rows));
    view.ox = Math.round(ox);
    view.oy = Math.round(oy);
  }

  // Sizes the canvas for the scale and the room; the origin kept in bounds.
  function layout() {
    const r = room(), d = dpr();
    const u = unitOf(scale), pix = pixOf(scale);
    const cols = Math.max(1, Math.min(Math.ceil(W / u), Math.floor(r.w * d / pix)));
    const rows = Math.max(1, Math.min(Math.ceil(H / u), Math.floor(r.h * d / pix)));
    if (canvas.width !== cols || canvas.height !== rows) {
      canvas.width = cols;
      canvas.height = rows;
    }
    canvas.style.width = (cols * pix / d) + 'px';
    canvas.style.height = (rows * pix / d) + 'px';
    Object.assign(view, { scale, unit: u, pix, cols, rows });
    clampOrigin();
    const sel = $('zoom');
    if (sel) sel.value = zoomChoice === 'fit' || (zoomChoice === null && !fits(2, r, false)) ? 'fit' : String(scale);
  }

  // The world's cell under a point of the screen, in fractional cells.
  function cellPoint(clientX, clientY) {
    const b = canvas.getBoundingClientRect();
    const u = unitOf(scale);
    return [((clientX - b.left) * view.cols / b.width + view.ox) * u, ((clientY - b.top) * view.rows / b.height + view.oy) * u];
  }

  // A new scale with the cell at (cx, cy) kept under the screen point (clientX, clientY).
  function setScale(sc, clientX, clientY, cx, cy) {
    scale = sc;
    layout();
    const b = canvas.getBoundingClientRect();
    const u = unitOf(scale);
    ox = cx / u - (clientX - b.left) * view.cols / b.width;
    oy = cy / u - (clientY - b.top) * view.rows / b.height;
    clampOrigin();
    paint();
  }
  function zoomAt(sc, clientX, clientY) {
    const [cx, cy] = cellPoint(clientX, clientY);
    setScale(sc, clientX, clientY, cx, cy);
  }
  function zoomCentred(sc) {
    const b = canvas.getBoundingClientRect();
    zoomAt(sc, b.left + b.width / 2, b.top + b.height / 2);
  }
  // The view moved by (dx, dy) CSS pixels of the screen.
  function panBy(dx, dy) {
    const b = canvas.getBoundingClientRect();
    ox -= dx * view.cols / b.width;
    oy -= dy * view.rows / b.height;
    clampOrigin();
    paint();
  }
  // Home: the view centred on the live cells (those whose state is not 0), at this zoom.
  function centreOnLife() {
    const p = api.liveBounds() >>> 2;
    const [x0, y0, x1, y1] = K.HEAP32.subarray(p, p + 4);
    if (x0 < 0) return;
    const u = unitOf(scale);
    ox = (x0 + x1 + 1) / 2 / u - view.cols / 2;
    oy = (y0 + y1 + 1) / 2 / u - view.rows / 2;
    clampOrigin();
    paint();
  }

  // Whenever the room changes: the automatic or fitted scale follows it.
  function relayout() {
    const sc = chosenScale();
    if (sc !== scale) zoomCentred(sc);
    else {
      layout();
      paint();
    }
  }

  // ---- drawing the world ----
  // Only the part in view is made, blocks reduced by the core.
  function paint() {
    const n = view.cols * view.rows;
    const ptr = api.view(view.unit, view.ox, view.oy, view.cols, view.rows) >>> 0;
    if (!ptr) return;
    // Straight from the module's memory, no copy (a view made now: memory growth replaces the buffer).
    ctx.putImageData(new ImageData(new Uint8ClampedArray(K.HEAPU8.buffer, ptr, n * 4), view.cols, view.rows), 0, 0);
    page.paints++;
  }
  function dashboard() {
    if (embed) return;
    $('world-size').textContent = W.toLocaleString('en') + ' × ' + H.toLocaleString('en') + ' at ' + zoomName(scale);
    $('rule-name').textContent = api.ruleName() || '(none)';
    $('generation').textContent = api.generation().toLocaleString('en');
  }
  function refresh() {
    paint();
    dashboard();
    pullMessages();
  }
  // After a load: the drawing state's swatch follows the palette.
  function refreshAll() {
    refresh();
    setDrawState(drawState);
  }

  // ---- the run loop ----
  let rateTimes = [];
  function runGenerations(n) {
    if (remaining >= 0) n = Math.min(n, remaining);
    if (n <= 0) return 0;
    api.run(n);
    page.generationsRun += n;
    rateTimes.push([performance.now(), n]);
    if (remaining >= 0) {
      remaining -= n;
      if (remaining === 0) {
        setRunning(false);
        page.state = 'done';
      }
    }
    return n;
  }

  let loopToken = 0;
  const channel = new MessageChannel();
  channel.port1.onmessage = (e) => (e.data.slow ? slowMaximumTick(e.data.token) : fullSpeedTick(e.data));

  // Full speed: one generation, then it is drawn, as fast as they come; each in its own
  // task, so input is handled between generations.
  function fullSpeedTick(token) {
    if (!running || token !== loopToken) return;
    runGenerations(1);
    refresh();
    if (running) channel.port2.postMessage(token);
  }

  // Maximum: one batch a frame, as many generations as fit in a 60 Hz frame once the
  // picture and the browser have had their share, the latest one drawn. The batch is sized
  // from the cost per generation of the batches timed before it (one call into the engine,
  // so a rule that runs as bit words stays in words for the whole batch). The browser's
  // share starts at 2 ms, grows by a millisecond whenever a frame was missed and shrinks
  // slowly while none is.
  const FRAME_MS = 1000 / 60;
  let perGeneration = 0;  // ms, from timed batches; 0 until one has been timed
  let paintMs = 1;        // the picture's share of a frame, measured
  let reserveMs = 2;      // the browser's share
  let lastFrameStart = 0;
  function maximumFrame(token, frameStart) {
    if (!running || token !== loopToken) return;
    if (lastFrameStart > 0) {
      if (frameStart - lastFrameStart > 1.5 * FRAME_MS) reserveMs = Math.min(reserveMs + 1, 8);
      else reserveMs = Math.max(1, reserveMs - 0.02);
    }
    lastFrameStart = frameStart;
    const t0 = performance.now();
    // The frame began at frameStart; whatever the browser spent since counts against it.
    const begun = Math.min(Math.max(0, t0 - frameStart), FRAME_MS);
    const budget = Math.max(1, FRAME_MS - begun - paintMs - reserveMs);
    // A generation that no longer fits a frame (a large world): the slow form below.
    if (perGeneration > budget) {
      channel.port2.postMessage({ slow: true, token });
      return;
    }
    const n = perGeneration > 0 ? Math.max(1, Math.min(1 << 20, Math.floor(budget / perGeneration))) : 1;
    const done = runGenerations(n);
    const t1 = performance.now();
    if (done > 0) {
      const each = (t1 - t0) / done;
      perGeneration = perGeneration > 0 ? perGeneration + (each - perGeneration) * 0.5 : each;
    }
    refresh();
    paintMs += (performance.now() - t1 - paintMs) * 0.25;
    if (running) requestAnimationFrame((ts) => maximumFrame(token, ts));
  }

  // Maximum on a world whose generation takes longer than a frame: generations back to back,
  // each in its own task, and a picture when a frame has passed since the last one and the
  // pictures take at most a fifth of the time, so the world keeps at least 0.8 of its
  // unpainted rate. Back to one batch a frame when a generation fits a frame again.
  let lastPaint = 0;
  function slowMaximumTick(token) {
    if (!running || token !== loopToken) return;
    const t0 = performance.now();
    runGenerations(1);
    page.slowTicks++;
    const t1 = performance.now();
    perGeneration += (t1 - t0 - perGeneration) * 0.5;
    // (a run that stops draws its last generation in setRunning)
    if (running && t1 - lastPaint >= Math.max(FRAME_MS, 4 * paintMs)) {
      refresh();
      lastPaint = performance.now();
      paintMs += (lastPaint - t1 - paintMs) * 0.25;
    }
    if (!running) return;
    if (perGeneration < FRAME_MS / 2) {
      lastFrameStart = 0;
      refresh();
      requestAnimationFrame((ts) => maximumFrame(token, ts));
    } else {
      channel.port2.postMessage({ slow: true, token });
    }
  }

  // A set rate: a generation when it is due (against absolute deadlines, so late frames
  // do not slow the rate), nothing otherwise.
  function rateLoop(token, rate) {
    let start = performance.now(), counted = 0;
    const tick = () => {
      if (!running || token !== loopToken) return;
      const due = Math.floor((performance.now() - start) * rate / 1000) - counted;
      if (due > Math.max(2, rate / 4)) {  // fell far behind (tab hidden): start afresh
        start = performance.now();
        counted = 0;
      } else if (due > 0) {
        counted += due;
        runGenerations(due);
        refresh();
      }
      if (!running) return;
      if (rate <= 30) setTimeout(tick, Math.max(1, start + (counted + 1) * 1000 / rate - performance.now()));
      else requestAnimationFrame(tick);
    };
    tick();
  }

  function setRunning(on) {
    if (on && remaining === 0) on = false;
    running = on;
    loopToken++;
    $('run').textContent = on ? 'Stop' : 'Start';
    $('embed-run').textContent = on ? '❚❚' : '▶';
    if (!on) {
      if (api) refresh();  // the world as it stopped
      return;
    }
    const token = loopToken;
    perGeneration = 0;  // the rule or the world may have changed since the last run
    lastFrameStart = 0;
    if (speed === 'full') channel.port2.postMessage(token);
    else if (speed === 'max') requestAnimationFrame((ts) => maximumFrame(token, ts));
    else rateLoop(token, Number(speed));
  }
  function halt() { if (running) setRunning(false); }

  // Generations per second actually reached, shown twice a second.
  setInterval(() => {
    const now = performance.now();
    rateTimes = rateTimes.filter(([t]) => now - t < 1000);
    const n = rateTimes.reduce((s, [, k]) => s + k, 0);
    page.rate = running ? n : 0;
    if (!embed) $('rate').textContent = running ? n.toLocaleString('en') + ' generations/s' : 'stopped';
  }, 500);

  // ---- files ----
  const libraryFiles = [];
  let libraryReady = Promise.resolve();

  function fileKind(name) {
    const m = /\.([^.\/]+)$/.exec(name.toLowerCase());
    const ext = m ? m[1] : '';
    if (ext === 'jc') return 'rule';
    if (['jcp', 'bmp', 'rle', 'cells', 'lif', 'life', 'mc', 'png'].includes(ext)) return 'pattern';
    if (ext === 'jcc') return 'palette';
    if (ext === 'jco') return 'evaluator';
    if (ext === 'mid' || ext === 'midi') return 'soundtrack';
    return '';
  }

  // A name for the in-memory file system: the last part of the user's name, nothing that
  // could climb out of the working folder.
  function safeName(name) {
    let base = String(name).split(/[\\/]/).pop().replace(/[\x00-\x1f]/g, '');
    if (!base || base === '.' || base === '..') base = 'file';
    return base;
  }

  // The first bytes of a file of the working folder, as text.
  function textStart(name) {
    try {
      const b = K.FS.readFile(name);
      return new TextDecoder('latin1').decode(b.subarray(0, 64));
    } catch (e) {
      return '';
    }
  }

  function openByKind(name) {
    halt();
    const kind = fileKind(name);
    let ok = 0;
    if (kind === 'rule') ok = api.loadRule(name);
    else if (kind === 'pattern') ok = api.loadPattern(name);
    else if (kind === 'palette') ok = api.loadPalette(name);
    else if (kind === 'evaluator') note(name + ': user evaluators run in the desktop program, not in the page.');
    else if (kind === 'soundtrack') note(name + ': soundtracks play in the desktop program, not in the page.');
    else if (api.loadPattern && /^(x\s*=|#)/.test(textStart(name))) ok = api.loadPattern(name);  // RLE by content
    else note(name + ': not a file the page can open (rules and experiments .jc; patterns .jcp, .bmp, .rle, .cells, .lif, .mc; palettes .jcc).');
    refreshAll();
    return ok;
  }

  async function openUserFiles(files) {
    await libraryReady;
    // Written first, then opened in the order given, so that a rule finds the pattern or
    // palette it names among the files dropped with it.
    const names = [];
    for (const f of files) {
      const name = safeName(f.name);
      K.FS.writeFile(name, new Uint8Array(await f.arrayBuffer()));
      names.push(name);
    }
    for (const name of names) openByKind(name);
  }

  async function fetchInto(url, name) {
    const r = await fetch(url);
    if (!r.ok) throw new Error(url + ': ' + r.status + ' ' + r.statusText);
    K.FS.writeFile(name, new Uint8Array(await r.arrayBuffer()));
  }

  async function loadLibrary() {
    let list = [];
    try {
      const r = await fetch('library/index.json');
      if (r.ok) list = await r.json();
    } catch (e) { /* served without the library: the menu stays empty */ }
    await Promise.all(list.map((n) => fetchInto('library/' + encodeURIComponent(n), safeName(n))));
    for (const n of list) libraryFiles.push(n);
    const sel = $('library');
    for (const n of list.filter((n) => fileKind(n) === 'rule' || fileKind(n) === 'pattern')) {
      const o = document.createElement('option');
      o.value = o.textContent = n;
      sel.append(o);
    }
  }

  function download(bytes, name, type) {
    const blob = bytes instanceof Blob ? bytes : new Blob([bytes], { type: type || 'application/octet-stream' });
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }

  // The name a save offers: the rule's file name with the form's extension.
  function saveName(ext) {
    const rule = safeName(api.ruleName() || '');
    const base = /\.[^.]*$/.test(rule) && !/[()]/.test(rule) ? rule.replace(/\.[^.]*$/, '') : 'world';
    return base + ext;
  }

  const saveForms = {
    experiment: ['.jc', (f) => api.saveExperiment(f)],
    rule: ['.jc', (f) => api.saveRule(f)],
    pattern: ['.jcp', (f) => api.savePattern(f, 'binz')],
    'pattern-bin': ['.jcp', (f) => api.savePattern(f, 'bin')],
    'pattern-asciiz': ['.jcp', (f) => api.savePattern(f, 'asciiz')],
    'pattern-ascii': ['.jcp', (f) => api.savePattern(f, 'ascii')],
    bitmap: ['.bmp', (f) => api.savePattern(f, 'bmp')],
    rle: ['.rle', (f) => api.savePattern(f, 'rle')],
    cells: ['.cells', (f) => api.savePattern(f, 'cells')],
    mc: ['.mc', (f) => api.savePattern(f, 'mc')],
    life: ['.lif', (f) => api.savePattern(f, 'life')],
    mcl: ['.mcl', (f) => api.savePattern(f, 'mcl')],
    palette: ['.jcc', (f) => api.savePalette(f, 0)],
  };

  function save(form) {
    halt();
    if (form === 'png') {
      // The whole world at 1:1, or zoomed out as far as needed for 4096 pixels a side.
      let k = 1;
      while (k < 64 && Math.max(Math.ceil(W / k), Math.ceil(H / k)) > 4096) k *= 2;
      const w = Math.ceil(W / k), h = Math.ceil(H / k);
      const ptr = api.view(k, 0, 0, w, h) >>> 0;
      if (!ptr) {
        note('There is not enough memory for a picture of the world.');
        return;
      }
      const c = document.createElement('canvas');
      c.width = w; c.height = h;
      const img = new ImageData(new Uint8ClampedArray(K.HEAPU8.slice(ptr, ptr + w * h * 4).buffer), w, h);
      c.getContext('2d').putImageData(img, 0, 0);
      if (k > 1) note('The picture shows the world at 1:' + k + ', each pixel the largest state of its ' + k + ' x ' + k + ' block.');
      c.toBlob((b) => download(b, saveName('.png')), 'image/png');
      return;
    }
    const entry = saveForms[form];
    if (!entry) return;
    const [ext, write] = entry;
    const name = saveName(ext);
    const scratch = '/save/' + name;
    const ok = write(scratch);
    pullMessages();
    if (ok) {
      download(K.FS.readFile(scratch), name);
      K.FS.unlink(scratch);
    }
    dashboard();
  }

  // ---- drawing cells, panning and zooming ----
  // One finger or the left button draws; the middle button, or Alt with the left, pans;
  // two fingers pan and pinch to zoom; the wheel zooms at the pointer.
  let stroke = null;
  const cellAt = (ev) => cellPoint(ev.clientX, ev.clientY).map(Math.floor);
  function setCell(x, y, state) {
    // Only a stroke's first half second can turn into a pinch.
    if (stroke && stroke.undo && performance.now() - stroke.t0 > 500) stroke.undo = null;
    if (stroke && stroke.undo) {
      const before = api.getState(x, y);
      if (before < 0) return;
      stroke.undo.push([x, y, before]);
    }
    api.setState(x, y, state);
  }
  function lineTo(x0, y0, x1, y1, state) {
    // Every cell between two pointer events, so that fast strokes leave no gaps.
    const dx = Math.abs(x1 - x0), dy = -Math.abs(y1 - y0);
    const sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    let err = dx + dy;
    for (;;) {
      setCell(x0, y0, state);
      if (x0 === x1 && y0 === y1) break;
      const e2 = 2 * err;
      if (e2 >= dy) { err += dy; x0 += sx; }
      if (e2 <= dx) { err += dx; y0 += sy; }
    }
  }
  function endStroke() { stroke = null; }
  // A finger's stroke is taken back when a second finger makes it a pinch.
  function cancelStroke() {
    if (!stroke) return;
    if (stroke.undo) for (let i = stroke.undo.length - 1; i >= 0; i--) api.setState(...stroke.undo[i]);
    stroke = null;
    if (!running) refresh();
  }

  const touches = new Map();  // pointerId -> [clientX, clientY] of each finger down
  let drag = null;            // a mouse pan: the last pointer position
  let pinch = null;           // two fingers: the anchor cell and the start's spread and scale
  const cssPerCell = (sc) => pixOf(sc) / dpr() / unitOf(sc);
  function twoFingers() {
    const [a, b] = [...touches.values()];
    return { mid: [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2], spread: Math.max(1, Math.hypot(a[0] - b[0], a[1] - b[1])) };
  }
  function startPinch() {
    const t = twoFingers();
    pinch = { spread: t.spread, size: cssPerCell(scale), cell: cellPoint(...t.mid) };
  }
  function movePinch() {
    const t = twoFingers();
    // The level whose cells are nearest (in ratio) to the start's size times the spread's growth.
    const want = Math.log(pinch.size * t.spread / pinch.spread);
    let best = scale;
    for (const sc of LEVELS)
      if (Math.abs(Math.log(cssPerCell(sc)) - want) < Math.abs(Math.log(cssPerCell(best)) - want) - 1e-9) best = sc;
    if (best !== scale) zoomChoice = best;
    setScale(best, t.mid[0], t.mid[1], pinch.cell[0], pinch.cell[1]);
  }

  canvas.addEventListener('pointerdown', (ev) => {
    if (ev.pointerType === 'touch') {
      touches.set(ev.pointerId, [ev.clientX, ev.clientY]);
      canvas.setPointerCapture(ev.pointerId);
      if (touches.size === 2) {
        cancelStroke();
        startPinch();
        ev.preventDefault();
        return;
      }
      if (touches.size > 2) return;
    }
    if (ev.button === 1 || (ev.button === 0 && ev.altKey)) {
      drag = { id: ev.pointerId, x: ev.clientX, y: ev.clientY };
      canvas.setPointerCapture(ev.pointerId);
      canvas.classList.add('panning');
      ev.preventDefault();
      return;
    }
    if (ev.button !== 0) return;
    const [x, y] = cellAt(ev);
    if (ev.ctrlKey || ev.metaKey) {
      const s = api.getState(x, y);
      if (s >= 0) setDrawState(s);
      return;
    }
    stroke = {
      id: ev.pointerId, x, y, state: ev.shiftKey ? 0 : drawState, t0: performance.now(),
      undo: ev.pointerType === 'touch' ? [] : null,
    };
    canvas.setPointerCapture(ev.pointerId);
    lineTo(x, y, x, y, stroke.state);
    if (!running) refresh();
    ev.preventDefault();
  });
  canvas.addEventListener('pointermove', (ev) => {
    if (touches.has(ev.pointerId)) {
      touches.set(ev.pointerId, [ev.clientX, ev.clientY]);
      if (pinch && touches.size >= 2) {
        movePinch();
        return;
      }
    }
    if (drag && ev.pointerId === drag.id) {
      panBy(ev.clientX - drag.x, ev.clientY - drag.y);
      drag.x = ev.clientX;
      drag.y = ev.clientY;
      return;
    }
    if (!stroke || ev.pointerId !== stroke.id) return;
    const [x, y] = cellAt(ev);
    lineTo(stroke.x, stroke.y, x, y, stroke.state);
    stroke.x = x; stroke.y = y;
    if (!running) refresh();
  });
  const pointerEnd = (ev) => {
    touches.delete(ev.pointerId);
    if (pinch && touches.size < 2) pinch = null;
    if (drag && ev.pointerId === drag.id) {
      drag = null;
      canvas.classList.remove('panning');
    }
    if (stroke && ev.pointerId === stroke.id) endStroke();
  };
  canvas.addEventListener('pointerup', pointerEnd);
  canvas.addEventListener('pointercancel', pointerEnd);
  // The middle button pans here: no autoscroll, no paste.
  canvas.addEventListener('mousedown', (ev) => { if (ev.button === 1) ev.preventDefault(); });
  canvas.addEventListener('auxclick', (ev) => ev.preventDefault());

  // The wheel (and a touchpad's pinch, which browsers send as Ctrl + wheel): one level per notch.
  let wheelSum = 0;
  canvas.addEventListener('wheel', (ev) => {
    ev.preventDefault();
    wheelSum += ev.deltaY * (ev.deltaMode === 1 ? 33 : ev.deltaMode === 2 ? 400 : 1) * (ev.ctrlKey ? 4 : 1);
    const steps = Math.trunc(wheelSum / 100);
    if (!steps) return;
    wheelSum -= steps * 100;
    const i = Math.max(0, Math.min(LEVELS.length - 1, LEVELS.indexOf(scale) + steps));
    if (LEVELS[i] === scale) return;
    zoomChoice = LEVELS[i];
    zoomAt(LEVELS[i], ev.clientX, ev.clientY);
  }, { passive: false });

  function setDrawState(s) {
    drawState = Math.max(0, Math.min(255, Math.floor(Number(s)) || 0));
    $('draw-state').value = drawState;
    $('draw-swatch').style.background = '#' + api.stateColour(drawState).toString(16).padStart(6, '0');
  }

  // ---- controls ----
  function wire() {
    $('run').onclick = () => setRunning(!running);
    $('embed-run').onclick = () => setRunning(!running);
    $('step').onclick = () => { halt(); runGenerations(1); refresh(); };
    $('speed').onchange = (e) => { speed = e.target.value; if (running) setRunning(true); };
    $('random-map').onclick = () => { halt(); api.randomMap(); refresh(); };
    $('random-rule').onclick = () => { halt(); api.randomRule(); refreshAll(); };
    $('library').onchange = async (e) => {
      const n = e.target.value;
      e.target.value = '';
      if (!n) return;
      await libraryReady;
      openByKind(n);
    };
    $('open').onchange = (e) => { openUserFiles([...e.target.files]); e.target.value = ''; };
    $('save').onchange = (e) => { const v = e.target.value; e.target.value = ''; save(v); };
    $('zoom').onchange = (e) => {
      zoomChoice = e.target.value === 'fit' ? 'fit' : Number(e.target.value);
      zoomCentred(chosenScale());
    };
    // Typed and confirmed, or picked from the list (which some browsers confirm only on
    // leaving the box); the size the world has already changes nothing.
    const applySize = (e) => {
      const v = e.target.value.trim();
      if (v !== W + 'x' + H) resizeTo(v, 'World size ', true);
    };
    $('size').onchange = applySize;
    $('size').oninput = (e) => { if (e.inputType === 'insertReplacementText') applySize(e); };
    $('draw-state').onchange = (e) => setDrawState(e.target.value);
    window.addEventListener('resize', relayout);

    document.addEventListener('keydown', (e) => {
      const t = e.target;
      if (t && (t.tagName === 'INPUT' || t.tagName === 'SELECT' || t.tagName === 'TEXTAREA')) return;
      if (e.key === 'Enter') { setRunning(!running); e.preventDefault(); }
      else if (e.key === ' ') { halt(); runGenerations(1); refresh(); e.preventDefault(); }
      else if (e.key === 'Home') { centreOnLife(); e.preventDefault(); }
    });

    let depth = 0;
    document.addEventListener('dragenter', (e) => { e.preventDefault(); depth++; document.body.classList.add('dragging'); });
    document.addEventListener('dragleave', () => { if (--depth <= 0) { depth = 0; document.body.classList.remove('dragging'); } });
    document.addEventListener('dragover', (e) => e.preventDefault());
    document.addEventListener('drop', (e) => {
      e.preventDefault();
      depth = 0;
      document.body.classList.remove('dragging');
      if (e.dataTransfer && e.dataTransfer.files.length) openUserFiles([...e.dataTransfer.files]);
    });
  }

  // A new empty world of the size typed (as kineta-cli --size), with the core's words when
  // it is not a size or the browser has no memory for it; then the world stays as it was.
  // what: how the message names where the size came from.
  // A zoom the user chose gives way to the new world's automatic one (reset), a link's stays.
  function resizeTo(text, what, reset) {
    halt();
    const why = api.sizeError(text);
    let ok = 0;
    if (why) note(what + text + ': ' + why + '; the world stays ' + W + ' x ' + H + '.');
    else ok = api.resize(text);
    pullMessages();
    W = api.width();
    H = api.height();
    $('size').value = W + 'x' + H;
    if (ok) {
      ox = oy = 0;
      if (reset && typeof zoomChoice === 'number') zoomChoice = null;
      scale = chosenScale();
      layout();
    }
    refresh();
    return ok;
  }

  // A whole number in [lo, hi] from a link, or null with a message.
  function numberParam(key, lo, hi) {
    const v = params.get(key);
    if (v === null) return null;
    if (!/^\d+$/.test(v) || Number(v) < lo || Number(v) > hi) {
      note('The link\'s ' + key + '=' + v + ' is not a whole number from ' + lo + ' to ' + hi + '; it was ignored.');
      return null;
    }
    return Number(v);
  }

  async function start() {
    K = await createKineta({ print: (t) => console.log(t), printErr: (t) => console.warn(t) });
    const f = (name, ret, args) => K.cwrap(name, ret, args);
    api = {
      start: f('kw_start', null, ['number']),
      seed: f('kw_seed', null, ['number']),
      loadRule: f('kw_load_rule', 'number', ['string']),
      loadPattern: f('kw_load_pattern', 'number', ['string']),
      loadPalette: f('kw_load_palette', 'number', ['string']),
      saveRule: f('kw_save_rule', 'number', ['string']),
      saveExperiment: f('kw_save_experiment', 'number', ['string']),
      savePattern: f('kw_save_pattern', 'number', ['string', 'string']),
      savePalette: f('kw_save_palette', 'number', ['string', 'number']),
      run: f('kw_run', null, ['number']),
      generation: f('kw_generation', 'number', []),
      ruleName: f('kw_rule_name', 'string', []),
      randomMap: f('kw_random_map', null, []),
      randomRule: f('kw_random_rule', null, []),
      view: f('kw_view', 'number', ['number', 'number', 'number', 'number', 'number']),
      width: f('kw_width', 'number', []),
      liveBounds: f('kw_live_bounds', 'number', []),
      height: f('kw_height', 'number', []),
      sizeError: f('kw_size_error', 'string', ['string']),
      resize: f('kw_resize', 'number', ['string']),
      stateColour: f('kw_state_colour', 'number', ['number']),
      getState: f('kw_get_state', 'number', ['number', 'number']),
      setState: f('kw_set_state', null, ['number', 'number', 'number']),
      takeMessages: f('kw_take_messages', 'string', []),
      setKernelPath: f('kw_set_kernel_path', 'number', ['number']),
    };
    page.module = K;
    page.api = api;
    $('version').textContent = f('kw_version', 'string', [])();
    K.FS.mkdir('/library');
    K.FS.mkdir('/save');
    K.FS.chdir('/library');

    api.start(Date.now() >>> 0);
    wire();
    setDrawState(1);
    const z = params.get('zoom');
    if (z !== null) {
      const m = /^(?:([1-8])|1:(\d+)|(fit))$/.exec(z);
      if (m && m[1]) zoomChoice = Number(m[1]);
      else if (m && m[2] && ZOOM_OUT.includes(Number(m[2]))) zoomChoice = -Number(m[2]);
      else if (m && m[3]) zoomChoice = 'fit';
      else note('The link\'s zoom=' + z + ' is not one of 1 to 8, 1:2, 1:4, ... 1:64 or fit; it was ignored.');
    }
    const size = params.get('size');
    // The world of the link's size opens as the start-up world does, filled at random.
    if (size !== null && resizeTo(size, 'The link\'s size=', false)) api.seed(Date.now() >>> 0);
    scale = chosenScale();
    layout();

    libraryReady = loadLibrary();
    const seed = numberParam('seed', 0, 4294967295);
    if (seed !== null) api.seed(seed);

    const exp = params.get('experiment');
    const url = params.get('url');
    if (exp !== null) {
      await libraryReady;
      const name = safeName(exp);
      if (libraryFiles.includes(name)) openByKind(name);
      else note('The library holds no file ' + name + '.');
    } else if (url !== null) {
      // Only files of this site: a link cannot make the page fetch from elsewhere.
      let target = null;
      try { target = new URL(url, location.href); } catch (e) { /* reported below */ }
      if (!target || target.origin !== location.origin) {
        note('The link\'s url= must name a file on this site; ' + url + ' was not opened.');
      } else {
        await libraryReady;
        // A % that does not start an escape of UTF-8 ends only this parameter.
        let name = null;
        try { name = safeName(decodeURIComponent(target.pathname)); } catch (e) { /* reported below */ }
        if (name === null) {
          note('The link\'s url=' + url + ' holds a % that is not followed by the hex digits of a character; ' +
            'it was not opened.');
        } else {
          try {
            await fetchInto(target.href, name);
            openByKind(name);
          } catch (e) {
            note('Cannot fetch ' + url + ': ' + e.message);
          }
        }
      }
    }
    const sp = params.get('speed');
    if (sp !== null) {
      const opts = [...$('speed').options].map((o) => o.value);
      if (opts.includes(sp)) { speed = sp; $('speed').value = sp; }
      else note('The link\'s speed=' + sp + ' is not one of ' + opts.join(', ') + '; it was ignored.');
    }
    refresh();
    const gens = numberParam('generations', 0, 1e9);
    page.state = 'ready';
    if (gens !== null) {
      remaining = gens;
      if (gens === 0) page.state = 'done';
      else setRunning(true);
    }
  }

  // For the benchmark: generations per second of the page's engine under a rule, unpainted.
  page.benchmark = (rule, generations) => {
    halt();
    api.loadRule(rule);
    pullMessages();
    const t0 = performance.now();
    api.run(generations);
    const ms = performance.now() - t0;
    refresh();
    return { generations, ms, perSecond: generations * 1000 / ms };
  };
  page.setSpeed = (s) => { speed = String(s); $('speed').value = speed; if (running) setRunning(true); };
  page.setRunning = (on) => setRunning(on);
  // For tests and benchmarks: a zoom as the control names it ('fit', 2, -4 for 1:4, ...),
  // and one picture of the view made now.
  page.setZoom = (z) => { zoomChoice = z === 'fit' ? 'fit' : Number(z); zoomCentred(chosenScale()); };
  page.paintNow = () => paint();

  start().catch((e) => {
    page.state = 'error';
    page.error = String(e && e.stack || e);
    console.error(e);
    const li = document.createElement('li');
    li.textContent = 'The page could not start: ' + e;
    $('messages').prepend(li);
  });
})();
