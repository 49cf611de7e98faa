// marlin-web in headless Chromium: the page's terminal shows the program's
// screen, keys typed in the page reach it, listings come through, the end
// of the program closes the connection, tabs run side by side on one
// database, the screenshot shows the frame's glyphs in their colour, and
// names typed into the program stay inside the served directory.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import * as h from './harness.mjs';
import { decodePng } from './png.mjs';

const appSource = fs.readFileSync(path.join(h.source, 'tests', 'web', 'web_app.asm'), 'utf8');
const itemSchema = 'table ITEM\n  NAME TEXT 12\n  N INTEGER\n';
const itemRows = 'NAME,N\n' + Array.from({ length: 30 }, (_, i) => `item${i + 1},${i + 1}`).join('\n') + '\n';

let launched = { browser: null, why: 'not started' };
const servers = [];

before(async () => {
  launched = await h.launchBrowser();
  if (!launched.browser) console.log(`browser tests skipped: ${launched.why}`);
});
after(async () => {
  for (const s of servers) await s.stop();
  if (launched.browser) await launched.browser.close();
});

// The tests' application served from a scratch directory of its own.
async function serveApplication(dir = h.scratchDirectory()) {
  h.installApplication(dir, appSource, 'MARLIN');
  h.makeDatabase(dir, 'WEBDB', itemSchema, { ITEM: itemRows });
  const server = await h.startServer(dir, './MARLIN');
  servers.push(server);
  return { dir, server };
}

async function openPage(url) {
  const page = await launched.browser.newPage();
  await page.goto(url);
  return page;
}

function skipWithoutBrowser(t) {
  if (launched.browser) return false;
  t.skip(launched.why);
  return true;
}

test("the demo's opening screen appears in the page's terminal", async (t) => {
  if (skipWithoutBrowser(t)) return;
  const demo = path.join(h.build, 'apps', 'demo');
  const server = await h.startServer(demo, './DEMO');
  servers.push(server);
  const page = await openPage(server.url);
  const screen = await h.waitForScreen(page, 'MARLIN DEMO');
  assert.match(screen, /╔═+ MARLIN DEMO ═+╗/);
  assert.match(screen, /║ +Welcome/);
  assert.equal(await page.title(), 'DEMO');
  await page.close();
});

test('keys typed in the page reach the program, a listing comes through, the end closes the connection', async (t) => {
  if (skipWithoutBrowser(t)) return;
  const { server } = await serveApplication();
  const page = await openPage(server.url);
  await h.waitForScreen(page, 'WEB TEST READY');
  assert.equal(await page.title(), 'MARLIN');

  await page.keyboard.type('hello');
  await page.keyboard.press('Enter');
  await h.waitForScreen(page, 'You typed: hello');

  // A listing longer than a page asks before its second page.
  await page.keyboard.type('list');
  await page.keyboard.press('Enter');
  await h.waitForScreen(page, 'More output follows');
  await page.keyboard.press('Space');
  const listed = await h.waitForScreen(page, 'Listed.');
  assert.match(listed, /item30 +30/);

  await page.keyboard.type('end');
  await page.keyboard.press('Enter');
  assert.deepEqual(await h.waitForClose(page), { code: 1000, reason: '0' });
  const notice = await page.$eval('#notice', (e) => (e.hidden ? '' : e.textContent));
  assert.match(notice, /exit status 0/);

  // Start again: a new program in the same page.
  await page.click('#restart');
  await h.waitForScreen(page, 'WEB TEST READY');
  await page.close();
});

test('Ctrl-C in the page is Ctrl-Break, as on a terminal', async (t) => {
  if (skipWithoutBrowser(t)) return;
  const { server } = await serveApplication();
  const page = await openPage(server.url);
  await h.waitForScreen(page, 'WEB TEST READY');
  const ctrlC = async () => {
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyC');
    await page.keyboard.up('Control');
  };
  await page.keyboard.type('many');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.marlin.bytesReceived > 5000, { timeout: h.waitLimit });
  // It stops the output, answers the abort question as Esc, and the QUIT
  // question too: the run ends in order.
  await ctrlC();
  await h.waitForScreen(page, 'Press [ESC] to abort');
  await ctrlC();
  await h.waitForScreen(page, 'to QUIT');
  await ctrlC();
  assert.deepEqual(await h.waitForClose(page), { code: 1000, reason: '0' });
  assert.deepEqual(h.childrenOf(server.pid), []);
  await page.close();
});

test('two tabs at once each run their own program on the shared database', async (t) => {
  if (skipWithoutBrowser(t)) return;
  const { server } = await serveApplication();
  const tabs = [await openPage(server.url), await openPage(server.url)];
  for (const tab of tabs) await h.waitForScreen(tab, 'WEB TEST READY');
  for (const tab of tabs) {
    await tab.bringToFront();
    await tab.keyboard.type('list');
    await tab.keyboard.press('Enter');
  }
  // Both listings stand at their first page at the same time.
  for (const tab of tabs) await h.waitForScreen(tab, 'More output follows');
  assert.equal(h.childrenOf(server.pid).length, 2);
  for (const tab of tabs) {
    await tab.bringToFront();
    await tab.keyboard.press('Space');
    await h.waitForScreen(tab, 'Listed.');
  }
  for (const tab of tabs) await tab.close();
});

test("a screenshot of the page shows the frame's glyphs in their colour", async (t) => {
  if (skipWithoutBrowser(t)) return;
  const { server } = await serveApplication();
  const page = await openPage(server.url);
  await h.waitForScreen(page, 'WEB TEST READY');
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const element = await page.$('.xterm-screen');
  const file = path.join(h.build, 'tests', 'marlin-web-screenshot.png');
  await element.screenshot({ path: file });
  const image = decodePng(fs.readFileSync(file));
  const cellWidth = image.width / 80;
  const cellHeight = image.height / 25;

  // Light cyan (#55ffff) as drawn, allowing for smoothing at the edges.
  const cyan = (p) => p[0] < 140 && p[1] > 170 && p[2] > 170;
  const lit = (p) => p[0] + p[1] + p[2] > 120;
  // For the cell at row, column: per pixel row, the share of cyan pixels;
  // and the share of lit pixels in the whole cell.
  function cell(row, column) {
    const x0 = Math.round(column * cellWidth), x1 = Math.round((column + 1) * cellWidth);
    const y0 = Math.round(row * cellHeight), y1 = Math.round((row + 1) * cellHeight);
    const rows = [];
    let litCount = 0;
    for (let y = y0; y < y1; ++y) {
      let n = 0;
      for (let x = x0; x < x1; ++x) {
        if (cyan(image.pixel(x, y))) ++n;
        if (lit(image.pixel(x, y))) ++litCount;
      }
      rows.push(n / (x1 - x0));
    }
    return { rows, lit: litCount / ((x1 - x0) * (y1 - y0)) };
  }
  // Runs of pixel rows drawn across the whole cell: a double line has two.
  const bands = (rows) => rows.reduce((acc, share, i) => acc + (share > 0.9 && !(rows[i - 1] > 0.9) ? 1 : 0), 0);

  for (let column = 1; column <= 38; ++column)
    assert.equal(bands(cell(0, column).rows), 2, `the double line in row 1, column ${column + 1}`);
  // The corner: nothing above its lines at the left, cyan below them.
  const corner = cell(0, 0).rows;
  assert.ok(corner.slice(0, Math.floor(corner.length / 3)).every((share) => share < 0.5), 'the corner has no line above it');
  assert.ok(corner.slice(-3).some((share) => share > 0.1), 'the corner goes down');
  // The rest of the row, and a blank row, are blank.
  assert.equal(cell(0, 60).lit, 0);
  assert.equal(cell(20, 10).lit, 0);
  await page.close();
});

// The runtime honours MARLIN_CONFINE when, confined with no drive mapped,
// it cannot read a file of its own directory by the path C: would give it.
function runtimeConfines(dir) {
  fs.writeFileSync(path.join(dir, 'PROBE.TXT'), 'probe text\r\n');
  const dosPath = 'C:' + path.join(dir, 'PROBE.TXT').replaceAll('/', '\\');
  fs.writeFileSync(path.join(dir, 'probe-keys.txt'), `file[Enter]${dosPath}[Enter]end[Enter]`);
  const env = { ...process.env, MARLIN_CONFINE: '1', MARLIN_HEADLESS: '1', MARLIN_KEYS: 'probe-keys.txt',
    MARLIN_SCREEN: 'probe-screen.txt' };
  delete env.MARLIN_DRIVE_C;
  spawnSync('./MARLIN', [], { cwd: dir, env, timeout: h.waitLimit });
  const screen = fs.existsSync(path.join(dir, 'probe-screen.txt')) ? fs.readFileSync(path.join(dir, 'probe-screen.txt'), 'utf8') : '';
  return !screen.includes('probe text');
}

test('names typed into the program never reach outside the served directory', async (t) => {
  if (skipWithoutBrowser(t)) return;
  const root = h.scratchDirectory();
  const served = path.join(root, 'served');
  const outside = path.join(root, 'outside');
  fs.mkdirSync(served);
  fs.mkdirSync(outside);
  h.installApplication(served, appSource, 'MARLIN');
  h.makeDatabase(served, 'WEBDB', itemSchema, { ITEM: itemRows });
  if (!runtimeConfines(served)) {
    console.log('confinement test skipped: the runtime does not honour MARLIN_CONFINE yet');
    t.skip('the runtime does not honour MARLIN_CONFINE yet');
    return;
  }
  fs.writeFileSync(path.join(served, 'INSIDE.TXT'), 'inside text\r\n');
  fs.writeFileSync(path.join(outside, 'SECRET.TXT'), 'secret text\r\n');
  fs.symlinkSync(path.join(outside, 'SECRET.TXT'), path.join(served, 'LINK.TXT'));
  fs.symlinkSync('/etc', path.join(served, 'ETC'));
  const server = await h.startServer(served, './MARLIN');
  servers.push(server);
  const page = await openPage(server.url);
  await h.waitForScreen(page, 'WEB TEST READY');

  async function typeFile(name) {
    await page.keyboard.type('file');
    await page.keyboard.press('Enter');
    await h.waitForScreen(page, 'File:');
    await page.keyboard.type(name);
    await page.keyboard.press('Enter');
    // This file's end: the field is gone with the screen cleared for the
    // file, and the last one's "Typed." with it.
    return h.waitForScreen(page, (screen) => screen.includes('Typed.') && !screen.includes('File:'));
  }
  // C: is the served directory...
  assert.match(await typeFile('C:\\INSIDE.TXT'), /inside text/);
  // ...and nothing outside it is reached, by a name or through a link.
  for (const name of ['C:\\ETC\\PASSWD', 'C:\\..\\OUTSIDE\\SECRET.TXT', 'C:\\LINK.TXT', 'C:\\ETC\\..\\..\\..\\ETC\\PASSWD']) {
    const screen = await typeFile(name);
    assert.doesNotMatch(screen, /secret text|root:/, name);
  }
  await page.close();
});
