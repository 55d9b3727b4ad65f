// The page around the WebAssembly core: toolbar, run loop, canvas, drawing, files and links.
// Every load and save goes through the core's own readers and writers on Emscripten's
// in-memory file system (the working folder /library holds the starter library and every
// file the user opens), so the page's files have the same bytes as the desktop program's.
'use strict';

(function () {
  const W = 320, H = 200;
  const params = new URLSearchParams(location.search);
  const embed = params.get('embed') === '1';
  if (embed) document.body.classList.add('embed');

  const $ = (id) => document.getElementById(id);
  const canvas = $('world');
  const ctx = canvas.getContext('2d', { alpha: false });
  const image = ctx.createImageData(W, H);

  // What tests and benchmarks read; state goes 'loading' -> 'ready' -> 'done' (after
  // &generations=N) or 'error'.
  const page = (window.kinetaPage = { state: 'loading', paints: 0, generationsRun: 0, messages: [] });

  let K = null, api = null;
  let running = false;
  let speed = 'full';
  let remaining = -1;  // generations left of &generations=N; -1 = no limit
  let zoom = 2;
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

  // ---- drawing the world ----
  function paint() {
    const ptr = api.frame();
    image.data.set(K.HEAPU8.subarray(ptr, ptr + W * H * 4));
    ctx.putImageData(image, 0, 0);
    page.paints++;
  }
  function dashboard() {
    if (embed) return;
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

  // Whole device pixels per cell, so that every cell is the same size at any screen scale.
  function applyZoom() {
    const dpr = window.devicePixelRatio || 1;
    const cell = Math.max(1, Math.round(zoom * dpr));
    canvas.style.width = (W * cell / dpr) + 'px';
    canvas.style.height = (H * cell / dpr) + 'px';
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
  channel.port1.onmessage = (e) => fullSpeedTick(e.data);

  // Full speed: one generation, then it is drawn, as fast as they come; each in its own
  // task, so input is handled between generations.
  function fullSpeedTick(token) {
    if (!running || token !== loopToken) return;
    runGenerations(1);
    refresh();
    if (running) channel.port2.postMessage(token);
  }

  // Maximum: as many generations as fit in most of a frame, the latest one drawn.
  let batch = 16;
  function maximumFrame(token) {
    if (!running || token !== loopToken) return;
    const t0 = performance.now();
    let done = 0;
    while (running && performance.now() - t0 < 12) {
      done += runGenerations(batch);
    }
    const spent = performance.now() - t0;
    if (done && spent < 6) batch = Math.min(batch * 2, 4096);
    else if (spent > 20) batch = Math.max(1, batch >> 1);
    refresh();
    if (running) requestAnimationFrame(() => maximumFrame(token));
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
      dashboard();
      return;
    }
    const token = loopToken;
    if (speed === 'full') channel.port2.postMessage(token);
    else if (speed === 'max') requestAnimationFrame(() => maximumFrame(token));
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
    pattern: ['.jcp', (f) => api.savePattern(f, 0)],
    'pattern-bin': ['.jcp', (f) => api.savePattern(f, 1)],
    'pattern-asciiz': ['.jcp', (f) => api.savePattern(f, 2)],
    'pattern-ascii': ['.jcp', (f) => api.savePattern(f, 3)],
    bitmap: ['.bmp', (f) => api.savePattern(f, 4)],
    rle: ['.rle', (f) => api.savePattern(f, 5)],
    palette: ['.jcc', (f) => api.savePalette(f, 0)],
  };

  function save(form) {
    halt();
    if (form === 'png') {
      const c = document.createElement('canvas');
      c.width = W; c.height = H;
      const ptr = api.frame();
      const img = new ImageData(new Uint8ClampedArray(K.HEAPU8.slice(ptr, ptr + W * H * 4).buffer), W, H);
      c.getContext('2d').putImageData(img, 0, 0);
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

  // ---- drawing cells ----
  let stroke = null;
  function cellAt(ev) {
    const r = canvas.getBoundingClientRect();
    return [Math.floor((ev.clientX - r.left) * W / r.width), Math.floor((ev.clientY - r.top) * H / r.height)];
  }
  function lineTo(x0, y0, x1, y1, state) {
    // Every cell between two pointer events, so that fast strokes leave no gaps.
    const dx = Math.abs(x1 - x0), dy = -Math.abs(y1 - y0);
    const sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    let err = dx + dy;
    for (;;) {
      api.setState(x0, y0, state);
      if (x0 === x1 && y0 === y1) break;
      const e2 = 2 * err;
      if (e2 >= dy) { err += dy; x0 += sx; }
      if (e2 <= dx) { err += dx; y0 += sy; }
    }
  }
  canvas.addEventListener('pointerdown', (ev) => {
    if (ev.button !== 0) return;
    const [x, y] = cellAt(ev);
    if (ev.ctrlKey || ev.metaKey) {
      const s = api.getState(x, y);
      if (s >= 0) setDrawState(s);
      return;
    }
    stroke = { x, y, state: ev.shiftKey ? 0 : drawState };
    canvas.setPointerCapture(ev.pointerId);
    lineTo(x, y, x, y, stroke.state);
    if (!running) refresh();
    ev.preventDefault();
  });
  canvas.addEventListener('pointermove', (ev) => {
    if (!stroke) return;
    const [x, y] = cellAt(ev);
    lineTo(stroke.x, stroke.y, x, y, stroke.state);
    stroke.x = x; stroke.y = y;
    if (!running) refresh();
  });
  const endStroke = () => { stroke = null; };
  canvas.addEventListener('pointerup', endStroke);
  canvas.addEventListener('pointercancel', endStroke);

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
    $('zoom').onchange = (e) => { zoom = Number(e.target.value); applyZoom(); };
    $('draw-state').onchange = (e) => setDrawState(e.target.value);
    window.addEventListener('resize', applyZoom);

    document.addEventListener('keydown', (e) => {
      const t = e.target;
      if (t && (t.tagName === 'INPUT' || t.tagName === 'SELECT' || t.tagName === 'TEXTAREA')) return;
      if (e.key === 'Enter') { setRunning(!running); e.preventDefault(); }
      else if (e.key === ' ') { halt(); runGenerations(1); refresh(); e.preventDefault(); }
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
      savePattern: f('kw_save_pattern', 'number', ['string', 'number']),
      savePalette: f('kw_save_palette', 'number', ['string', 'number']),
      run: f('kw_run', null, ['number']),
      generation: f('kw_generation', 'number', []),
      ruleName: f('kw_rule_name', 'string', []),
      randomMap: f('kw_random_map', null, []),
      randomRule: f('kw_random_rule', null, []),
      frame: f('kw_frame', 'number', []),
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
    const z = numberParam('zoom', 1, 8);
    if (z !== null) zoom = z;
    $('zoom').value = String(Math.min(zoom, 4));
    applyZoom();
    wire();
    setDrawState(1);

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

  start().catch((e) => {
    page.state = 'error';
    page.error = String(e && e.stack || e);
    console.error(e);
    const li = document.createElement('li');
    li.textContent = 'The page could not start: ' + e;
    $('messages').prepend(li);
  });
})();
