// What the browser tests share: the built programs, a marlin-web of the
// test's own on a free loopback port, and headless Chromium driven by
// puppeteer-core (from web/package.json).
import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const build = process.env.MARLIN_BUILD;
export const source = process.env.MARLIN_SOURCE;
if (!build || !source) throw new Error('MARLIN_BUILD and MARLIN_SOURCE must name the build and source trees');
export const program = (name) => path.join(build, 'bin', name);

// How long a wait for something the program or the page must do may take:
// long enough for a loaded machine or a sanitizer build, so that only a
// fault runs out of time.
export const waitLimit = 30000;

const require = createRequire(path.join(source, 'web', 'package.json'));
const puppeteer = require('puppeteer-core');

export function scratchDirectory() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'marlin-web-test-'));
}

function run(command, args, options = {}) {
  const r = spawnSync(command, args, { encoding: 'utf8', ...options });
  if (r.status !== 0) throw new Error(`${command} ${args.join(' ')} failed: ${r.stderr || r.error}`);
  return r.stdout;
}

// Assembles `text` into NAME.OVL and NAME.APD in `dir`, with the runtime's
// message file and the link by which it is started, as a user installs it.
export function installApplication(dir, text, name = 'APP') {
  fs.writeFileSync(path.join(dir, `${name}.asm`), text);
  run(program('marlin-asm'), ['-o', name, `${name}.asm`], { cwd: dir });
  fs.copyFileSync(program('MARLIN.MSG'), path.join(dir, `${name}.MSG`));
  fs.symlinkSync(program('marlin'), path.join(dir, name));
}

// Makes a database NAME in `dir` from a schema and CSV files with kdf.
export function makeDatabase(dir, name, schema, tables) {
  fs.writeFileSync(path.join(dir, `${name}.schema`), schema);
  run(program('kdf'), ['create', name, `${name}.schema`], { cwd: dir });
  for (const [table, csv] of Object.entries(tables)) {
    fs.writeFileSync(path.join(dir, `${table}.csv`), csv);
    run(program('kdf'), ['load', name, table, `${table}.csv`], { cwd: dir });
  }
}

// A marlin-web serving `programPath` from `dir`: resolves once it prints its URL.
export async function startServer(dir, programPath, extra = [], env = {}) {
  const child = spawn(program('marlin-web'), ['--listen', '127.0.0.1:0', ...extra, programPath], {
    cwd: dir, env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  child.stderr.on('data', (d) => { errors += d; });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`marlin-web did not start: ${errors}`)), waitLimit);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/ at (http:\/\/\S+)/);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    child.on('exit', (code) => reject(new Error(`marlin-web exited with ${code}: ${errors}`)));
  });
  const stopped = new Promise((resolve) => child.on('exit', resolve));
  return {
    url, child, pid: child.pid,
    errors: () => errors,
    async stop() { if (child.exitCode === null) child.kill('SIGTERM'); return stopped; },
  };
}

// The chromium to drive: MARLIN_CHROMIUM, else the first on PATH.
export function findChromium() {
  if (process.env.MARLIN_CHROMIUM) return process.env.MARLIN_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    for (const dir of (process.env.PATH || '').split(':')) {
      const candidate = path.join(dir || '.', name);
      try { fs.accessSync(candidate, fs.constants.X_OK); return candidate; } catch { /* next */ }
    }
  }
  return null;
}

// Headless Chromium with an empty profile of its own; null with the reason
// when it cannot start.
export async function launchBrowser() {
  const executablePath = findChromium();
  if (!executablePath) return { browser: null, why: 'no chromium on PATH (set MARLIN_CHROMIUM)' };
  const profile = scratchDirectory();
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, '--window-size=1100,700'];
  // Chromium will not start as root with its sandbox; users are not root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  try {
    const browser = await puppeteer.launch({ executablePath, args, headless: true, timeout: 30000 });
    return { browser, profile, why: null };
  } catch (e) {
    return { browser: null, why: `chromium cannot start: ${e.message.split('\n')[0]}` };
  }
}

// The page's terminal buffer as 25 lines of text.
export async function screenText(page) {
  return page.evaluate(() => {
    const buffer = window.marlin.terminal.buffer.active;
    const lines = [];
    for (let i = 0; i < window.marlin.terminal.rows; ++i) {
      const line = buffer.getLine(buffer.viewportY + i);
      lines.push(line ? line.translateToString(true) : '');
    }
    return lines.join('\n');
  });
}

// Waits until the terminal shows `text` (a string, a RegExp, or a test of
// the screen's text); the screen.
export async function waitForScreen(page, text, timeout = waitLimit) {
  const end = Date.now() + timeout;
  let screen = '';
  while (Date.now() < end) {
    screen = await screenText(page);
    if (typeof text === 'string' ? screen.includes(text) : typeof text === 'function' ? text(screen) : text.test(screen))
      return screen;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`waited in vain for ${text}; the screen shows:\n${screen}`);
}

// Waits until the page's connection has closed; its code and reason.
export async function waitForClose(page, timeout = waitLimit) {
  await page.waitForFunction(() => window.marlin.closed !== null, { timeout });
  return page.evaluate(() => window.marlin.closed);
}

// The processes whose parent is `pid`.
export function childrenOf(pid) {
  const kids = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) === pid) kids.push({ pid: Number(entry), state: fields[0] });
    } catch { /* gone */ }
  }
  return kids;
}
