// marlin-web's two performance figures, each beside its peer in one run:
//  - the round trip of a key from the page to the change on its screen,
//    through the program's field editor, against the pseudo-terminal's own
//    echo (/bin/cat) through the same page and server;
//  - the bytes of a 10 000-line listing through the page against the same
//    program in a pseudo-terminal (terminal_bytes.py).
//
//   MARLIN_BUILD=build MARLIN_SOURCE=. node bench/web/run.mjs [keys]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import * as h from '../../tests/web/harness.mjs';

const keys = Number(process.argv[2] || 200);
const dir = h.scratchDirectory();
h.installApplication(dir, fs.readFileSync(path.join(h.source, 'tests', 'web', 'web_app.asm'), 'utf8'), 'MARLIN');

const { browser, why } = await h.launchBrowser();
if (!browser) {
  console.log(`cannot run: ${why}`);
  process.exit(1);
}

// Types `keys` keys, a letter and a backspace in turn, each once the last
// one's change is on the screen; the milliseconds from each key's keydown to
// the terminal's render of the change.
async function roundTrips(page) {
  await page.evaluate(() => {
    const term = window.marlin.terminal;
    const screen = () => {
      const b = term.buffer.active;
      let s = '';
      for (let i = 0; i < term.rows; ++i) s += b.getLine(b.viewportY + i).translateToString(true) + '\n';
      return s;
    };
    window.trip = { samples: [], relay: [], start: 0, before: '' };
    document.addEventListener('keydown', () => {
      window.trip.before = screen();
      window.trip.start = performance.now();
    }, true);
    term.onRender(() => {
      if (window.trip.start && screen() !== window.trip.before) {
        window.trip.samples.push(performance.now() - window.trip.start);
        window.trip.relay.push(window.marlin.lastFrameAt - window.trip.start);
        window.trip.start = 0;
      }
    });
  });
  for (let i = 0; i < keys; ++i) {
    await page.keyboard.press(i % 2 ? 'Backspace' : 'a');
    await page.waitForFunction((n) => window.trip.samples.length >= n, { timeout: 5000 }, i + 1);
  }
  const { samples, relay } = await page.evaluate(() => window.trip);
  return { shown: summary(samples), relayed: summary(relay) };
}

function summary(samples) {
  samples.sort((a, b) => a - b);
  const at = (q) => samples[Math.min(samples.length - 1, Math.floor(q * samples.length))];
  return { median: at(0.5), p95: at(0.95), max: samples[samples.length - 1] };
}

async function frameInterval(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const times = [];
    const step = (t) => { times.push(t); if (times.length < 61) requestAnimationFrame(step); else resolve((times[60] - times[0]) / 60); };
    requestAnimationFrame(step);
  }));
}

const fmt = (r) => `median ${r.median.toFixed(1)} ms, 95th percentile ${r.p95.toFixed(1)} ms, worst ${r.max.toFixed(1)} ms`;

const app = await h.startServer(dir, './MARLIN');
const cat = await h.startServer(dir, '/bin/cat');
try {
  const page = await browser.newPage();
  await page.goto(app.url);
  await h.waitForScreen(page, 'Word:');
  const frame = await frameInterval(page);
  const marlin = await roundTrips(page);

  const catPage = await browser.newPage();
  await catPage.goto(cat.url);
  await catPage.waitForFunction(() => window.marlin.open);
  const echo = await roundTrips(catPage);

  console.log(`key round trip over ${keys} keys (the page's frame: ${frame.toFixed(1)} ms)`);
  console.log('  key to the change on the screen (rendered)');
  console.log(`    marlin's field editor   ${fmt(marlin.shown)}`);
  console.log(`    pseudo-terminal echo    ${fmt(echo.shown)}`);
  console.log('  key to the frame with the change in the page (before rendering)');
  console.log(`    marlin's field editor   ${fmt(marlin.relayed)}`);
  console.log(`    pseudo-terminal echo    ${fmt(echo.relayed)}`);
  const port = (url) => new URL(url).port;
  const direct = spawnSync(path.join(h.build, 'bin', 'web_round_trip_bench'), [port(app.url), port(cat.url)],
    { encoding: 'utf8' });
  process.stdout.write(direct.error ? `  web_round_trip_bench: ${direct.error.message}\n` : direct.stdout + direct.stderr);

  // The listing, in a fresh program: every byte of the session, from its
  // first screen to its end, on both sides.
  const listing = await browser.newPage();
  await listing.goto(app.url);
  await h.waitForScreen(listing, 'Word:');
  await listing.keyboard.type('lines');
  await listing.keyboard.press('Enter');
  await h.waitForScreen(listing, 'Lines done.', 60000);
  await listing.keyboard.type('end');
  await listing.keyboard.press('Enter');
  await h.waitForClose(listing);
  const [pageBytes, frames] = await listing.evaluate(() => [window.marlin.bytesReceived, window.marlin.framesReceived]);
  const terminal = spawnSync('python3', [path.join(h.source, 'bench', 'web', 'terminal_bytes.py'), dir,
    path.join(dir, 'MARLIN'), 'lines', 'Lines done.'], { encoding: 'utf8' });
  console.log('a session that lists 10 000 lines, all its output');
  console.log(`  through the page        ${pageBytes} bytes in ${frames} frames (frame headers add at most ${4 * frames} more)`);
  console.log(`  on a terminal           ${terminal.stdout.trim()} bytes${terminal.status ? ' (failed: ' + terminal.stderr + ')' : ''}`);
} finally {
  await browser.close();
  await app.stop();
  await cat.stop();
}
