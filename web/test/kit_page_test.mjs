// The page patchscript page writes, in headless Chromium with every
// request refused, opened from file://: a kit of two builds, the folder
// of each build picked (check's lines against patchscript check -C), the
// zip of Apply unpacked over a copy and the files #remove names deleted
// (= that build's MODDIR), the undo kit applied to that (= the copy as it
// was), a folder of no build refused, and a kit damaged inside the page
// refused as check refuses it. And Apply in the folder itself, served
// from 127.0.0.1 (a file:// page gets no origin-private folder to stand
// for the player's): the folder picker answers with such a folder holding
// build 1, which must end as its MODDIR, the undo kit saved first. Then
// the builds and the folder of no build again in Firefox, where it is
// installed (CI installs it).
//
// node kit_page_test.mjs --site DIR --programs DIR --node-modules DIR
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { bytesOf, check, download, options, requireModule, runChecks } from './test_support.mjs';
import { startFirefox } from './firefox_bidi.mjs';

const { chromium } = requireModule('playwright-core');
const { unzipSync } = requireModule('fflate');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'trn-kit-page-'));
const at = (...parts) => path.join(work, ...parts);
function patchscript(args, cwd) {
  return spawnSync(path.join(options.programs, 'patchscript'), args, {
    cwd: cwd || work, encoding: 'buffer', env: { ...process.env, TRN_KIT_PAGE: path.join(options.site, 'kit-page.html') },
  });
}

function trunker(folder, name, entries) {
  fs.mkdirSync(at('pkg-in'), { recursive: true });
  const lines = [name, String(entries.length), 'GAME DATA', 'trunker'];
  for (const [entry, data] of entries) {
    fs.writeFileSync(at('pkg-in', entry), data);
    lines.push('pkg-in/' + entry);
  }
  fs.writeFileSync(at('pkg.txt'), lines.join('\r\n') + '\r\n');
  const made = spawnSync(path.join(options.programs, 'trunker'), ['pkg.txt'], { cwd: work, encoding: 'utf8' });
  if (made.status !== 0 || !fs.existsSync(at(name)))
    throw new Error('trunker: ' + made.status + ' ' + made.stdout + made.stderr + made.error);
  fs.mkdirSync(path.join(folder, 'DATA'), { recursive: true });
  fs.renameSync(at(name), path.join(folder, 'DATA', path.basename(name)));
  fs.rmSync(at('pkg-in'), { recursive: true });
}

function writeTree(root, files) {
  for (const [name, bytes] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    fs.writeFileSync(path.join(root, name), bytes);
  }
}

// Every file below root, by its path, as bytes.
function treeOf(root, prefix = '') {
  const files = {};
  for (const name of fs.readdirSync(path.join(root, prefix)).sort()) {
    const relative = prefix ? prefix + '/' + name : name;
    if (fs.statSync(path.join(root, relative)).isDirectory())
      Object.assign(files, treeOf(root, relative));
    else
      files[relative] = fs.readFileSync(path.join(root, relative)).toString('base64');
  }
  return files;
}

const sameTree = (a, b) => JSON.stringify(treeOf(a)) === JSON.stringify(treeOf(b));

// Two builds: an executable each patches its own way; a package whose
// entry past a block edge the CD build alone replaces; a readme both
// make alike (carried once); a file the floppy build removes.
function buildFixtures() {
  const floppyExe = bytesOf(40000, 21);
  const cdExe = bytesOf(40001, 22);
  const fixed = (exe, word) => {
    const copy = Buffer.from(exe);
    copy.write(word, 1000, 'latin1');
    return copy;
  };
  writeTree(at('orig1'), { 'GAME.EXE': floppyExe, 'OLD.TXT': Buffer.from('old\r\n'), 'SAVES/SLOT1.SAV': bytesOf(300, 23) });
  writeTree(at('mod1'), { 'GAME.EXE': fixed(floppyExe, 'FLOPPY FIX'), 'FIX/README.TXT': Buffer.from('fixed\r\n'), 'SAVES/SLOT1.SAV': bytesOf(300, 23) });
  writeTree(at('orig2'), { 'GAME.EXE': cdExe, 'SAVES/SLOT1.SAV': bytesOf(300, 23) });
  writeTree(at('mod2'), { 'GAME.EXE': fixed(cdExe, 'CD FIX'), 'FIX/README.TXT': Buffer.from('fixed\r\n'), 'SAVES/SLOT1.SAV': bytesOf(300, 23) });
  const kept = bytesOf(9000, 24);
  trunker(at('orig2'), 'GAME.TRN', [['A.DAT', kept], ['B.DAT', bytesOf(8185, 25)]]);
  trunker(at('mod2'), 'GAME.TRN', [['A.DAT', kept], ['B.DAT', bytesOf(16369, 26)]]);
  const made = patchscript(['make', '--kit', 'fix.kit', 'orig1', 'mod1', '--label', 'floppy 1.0', 'orig2', 'mod2', '--label', 'CD 1.1']);
  if (made.status !== 0)
    throw new Error('make --kit: ' + made.stderr);
  fs.writeFileSync(at('readme.txt'), Buffer.from('The fix for every build.\r\nCaf\x82 <b>not bold</b>\r\n', 'latin1'));
  const paged = patchscript(['page', '--title', 'The <fix> & more', '--readme', 'readme.txt', '-o', 'fix.html', 'fix.kit']);
  if (paged.status !== 0)
    throw new Error('page: ' + paged.stderr);
  // Build 2 with another entry the kit leaves alone: the check passes
  // (a package is judged by the entries the kit changes), the result is
  // not the file the kit records.
  fs.cpSync(at('orig2'), at('other2'), { recursive: true });
  trunker(at('other2'), 'GAME.TRN', [['A.DAT', bytesOf(9000, 28)], ['B.DAT', bytesOf(8185, 25)]]);
  writeTree(at('nobuild'), { 'GAME.EXE': bytesOf(40002, 27), 'OLD.TXT': Buffer.from('old\r\n') });
}

async function pickFolder(page, folder) {
  await page.evaluate(() => { document.getElementById('result').textContent = ''; document.getElementById('check-errors').textContent = ''; });
  await page.setInputFiles('#game', folder);
  await page.waitForFunction(() => document.getElementById('result').textContent !== '' ||
    document.getElementById('check-errors').textContent !== '');
}

// The zip unpacked over a copy of original and the files #remove lists
// deleted: the copy must be the build's MODDIR.
function unzipOverCopy(zip, removeList, original, copy, modified, what) {
  fs.rmSync(copy, { recursive: true, force: true });
  fs.cpSync(original, copy, { recursive: true });
  for (const [name, bytes] of Object.entries(unzipSync(new Uint8Array(zip)))) {
    fs.mkdirSync(path.dirname(path.join(copy, name)), { recursive: true });
    fs.writeFileSync(path.join(copy, name), bytes);
  }
  const removed = removeList.split('\n').filter((line) => line);
  for (const name of removed)
    fs.rmSync(path.join(copy, name));
  check(sameTree(copy, modified), what + ': the zip over a copy, ' + removed.length + ' file(s) deleted, is its MODDIR');
}

async function checkBuild(page, number) {
  const original = at('orig' + number);
  await pickFolder(page, original);
  const said = patchscript(['check', '-C', original, 'fix.kit']).stdout.toString('utf8').trim();
  check(await page.textContent('#result') === said, 'build ' + number + ': #result is patchscript check -C: ' + JSON.stringify(said));
  check((await page.textContent('#build')).includes('build ' + number + ' of 2'), 'build ' + number + ' is named: ' + await page.textContent('#build'));
  check(!(await page.isDisabled('#apply')), 'build ' + number + ': Apply is offered');
  await page.click('#apply');
  await page.waitForFunction(() => document.querySelectorAll('#downloads li').length > 0 || document.getElementById('apply-errors').textContent);
  check(await page.textContent('#apply-errors') === '', 'build ' + number + ': nothing refused: ' + await page.textContent('#apply-errors'));
  const links = await page.$$eval('#downloads li a', (found) => found.map((link) => link.getAttribute('download')));
  check(links.length === 2 && links[0].endsWith('.zip') && links[1] === 'undo-fix.kit', 'build ' + number + ': a zip and the undo kit: ' + links);
  const zip = await download(page, () => page.click('#downloads li:nth-child(1) a'));
  const undo = await download(page, () => page.click('#downloads li:nth-child(2) a'));
  const copy = at('copy' + number);
  unzipOverCopy(zip, await page.textContent('#remove'), original, copy, at('mod' + number), 'build ' + number);
  fs.writeFileSync(at('undo' + number + '.kit'), undo);
  const undone = patchscript(['apply', '-C', copy, at('undo' + number + '.kit')]);
  check(undone.status === 0 && sameTree(copy, original), 'build ' + number + ': the undo kit puts the copy back: ' + undone.stderr);
}

async function checkNoBuild(page) {
  await pickFolder(page, at('nobuild'));
  const said = patchscript(['check', '-C', at('nobuild'), 'fix.kit']);
  check(said.status === 1 && await page.textContent('#result') === said.stdout.toString('utf8').trim(),
    'a folder of no build: check\'s words: ' + await page.textContent('#result'));
  check(await page.isDisabled('#apply') && (await page.$$('#downloads li')).length === 0, 'a folder of no build: nothing is offered');
}

async function checkOutputChecked(page) {
  await pickFolder(page, at('other2'));
  const said = patchscript(['check', '-C', at('other2'), 'fix.kit']);
  check(said.status === 0 && !(await page.isDisabled('#apply')), 'another package of build 2 passes the check: ' + said.stdout);
  await page.click('#apply');
  await page.waitForFunction(() => document.getElementById('apply-errors').textContent !== '' || document.querySelectorAll('#downloads li').length);
  const refused = await page.textContent('#apply-errors');
  check(/DATA\/GAME\.TRN: the result is \d+ bytes, SHA-256 [0-9a-f]{64}, not the file the kit records/.test(refused) &&
    (await page.$$('#downloads li')).length === 0, 'its result is checked and not offered: ' + refused);
}

async function checkDamagedKit(browser) {
  // A byte of the kit's list changed inside the page: the kit is read as
  // check reads it, and refused with its words.
  const kit = fs.readFileSync(at('fix.kit'));
  const damaged = Buffer.from(kit);
  const list = damaged.indexOf(Buffer.from('TRN fix kit 2'));
  damaged[list + 4] = 'X'.charCodeAt(0);
  fs.writeFileSync(at('damaged.kit'), damaged);
  const html = fs.readFileSync(at('fix.html'), 'latin1');
  const start = html.indexOf('id="kit-data">') + 'id="kit-data">'.length;
  const end = html.indexOf('</script>', start);
  fs.writeFileSync(at('damaged.html'), html.slice(0, start) + damaged.toString('base64') + html.slice(end), 'latin1');
  const said = patchscript(['check', '-C', at('orig1'), 'damaged.kit']).stderr.toString('utf8').trim();
  const page = await browser.newPage();
  await page.goto(pathToFileURL(at('damaged.html')).href);
  await page.waitForFunction(() => document.getElementById('kit-status').textContent !== '');
  const shown = await page.textContent('#kit-status');
  check(said.replace(/^patchscript: damaged\.kit: /, '') === shown.replace(/^fix\.kit: /, ''),
    'a kit damaged inside the page is refused as check refuses it: ' + shown + ' / ' + said);
  check(await page.isDisabled('#game'), 'and no folder can be picked');
  await page.close();
}

async function checkInPlace(browser) {
  const server = http.createServer((request, response) => {
    response.setHeader('Content-Type', 'text/html; charset=utf-8');
    response.end(fs.readFileSync(at('fix.html')));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const context = await browser.newContext({ acceptDownloads: true });
  try {
    const origin = 'http://127.0.0.1:' + server.address().port;
    await context.route((url) => !url.href.startsWith(origin) && !/^(blob|data):/.test(url.href), (route) => route.abort());
    const page = await context.newPage();
    await page.goto(origin + '/fix.html');
    await page.waitForFunction(() => document.querySelectorAll('#builds li').length > 0);
    await page.evaluate(async (files) => {
      const root = await navigator.storage.getDirectory();
      const game = await root.getDirectoryHandle('game', { create: true });
      for (const [name, base64] of Object.entries(files)) {
        let folder = game;
        const parts = name.split('/');
        for (const part of parts.slice(0, -1))
          folder = await folder.getDirectoryHandle(part, { create: true });
        const writable = await (await folder.getFileHandle(parts[parts.length - 1], { create: true })).createWritable();
        await writable.write(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
        await writable.close();
      }
      window.showDirectoryPicker = async () => game;
    }, treeOf(at('orig1')));
    const [undo] = await Promise.all([page.waitForEvent('download'), page.click('#apply-in-place')]);
    await page.waitForFunction(() => /applied in the folder/.test(document.getElementById('apply-status').textContent) ||
      document.getElementById('apply-errors').textContent !== '');
    check(await page.textContent('#apply-errors') === '', 'in place: nothing refused or stopped: ' + await page.textContent('#apply-errors'));
    const written = await page.evaluate(async () => {
      const files = {};
      async function walk(folder, prefix) {
        for await (const [name, handle] of folder.entries()) {
          const relative = prefix ? prefix + '/' + name : name;
          if (handle.kind === 'directory') {
            await walk(handle, relative);
          } else {
            const bytes = new Uint8Array(await (await handle.getFile()).arrayBuffer());
            files[relative] = btoa(Array.from(bytes, (b) => String.fromCharCode(b)).join(''));
          }
        }
      }
      await walk(await (await navigator.storage.getDirectory()).getDirectoryHandle('game'), '');
      return files;
    });
    const sorted = Object.fromEntries(Object.entries(written).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
    check(JSON.stringify(sorted) === JSON.stringify(treeOf(at('mod1'))), 'in place: the folder is build 1\'s MODDIR: ' + Object.keys(sorted));
    fs.cpSync(at('mod1'), at('inplace-copy'), { recursive: true });
    fs.writeFileSync(at('inplace-undo.kit'), fs.readFileSync(await undo.path()));
    const undone = patchscript(['apply', '-C', at('inplace-copy'), at('inplace-undo.kit')]);
    check(undone.status === 0 && sameTree(at('inplace-copy'), at('orig1')), 'in place: the undo kit saved first puts it back');
  } finally {
    await context.close();
    server.close();
  }
}

// The same page in Firefox, from file://: its picker is the browser's own
// window, so the picked files are handed to the input as the picker would
// (each with its path below the folder), and the zip is read back from
// the link's blob.
async function checkFirefox() {
  const executable = process.env.FIREFOX || ['/usr/bin/firefox-esr', '/usr/bin/firefox'].find((file) => fs.existsSync(file));
  if (!executable) {
    if (process.env.CI)
      check(false, 'Firefox is installed, as CI installs it (firefox-esr)');
    else
      console.log('SKIP the page in Firefox: it is not installed (Debian: apt-get install firefox-esr)');
    return;
  }
  const firefox = await startFirefox(executable, requireModule('ws'));
  try {
    for (const [folder, number] of [['orig1', 1], ['orig2', 2], ['nobuild', 0]]) {
      const what = 'Firefox, ' + (number ? 'build ' + number : 'a folder of no build');
      await firefox.open(pathToFileURL(at('fix.html')).href);
      await firefox.waitFor("document.querySelectorAll('#builds li').length === 2");
      const given = await firefox.evaluate(`(() => {
        const picked = new DataTransfer();
        for (const [name, base64] of Object.entries(${JSON.stringify(treeOf(at(folder)))})) {
          const file = new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name.split('/').pop());
          Object.defineProperty(file, 'webkitRelativePath', { value: 'game/' + name });
          picked.items.add(file);
        }
        const input = document.getElementById('game');
        input.files = picked.files;
        input.dispatchEvent(new Event('change'));
        return [...input.files].map((file) => file.webkitRelativePath);
      })()`);
      check(given.every((name) => name.startsWith('game/')), what + ': the files reach the page with their paths');
      const fetched = await firefox.evaluate("performance.getEntriesByType('resource').map((entry) => entry.name).filter((name) => !/^(blob|data):/.test(name))");
      check(fetched.length === 0, what + ': nothing was fetched' + (fetched.length ? ': ' + fetched.join(' ') : ''));
      await firefox.waitFor("document.getElementById('result').textContent !== ''");
      const said = patchscript(['check', '-C', at(folder), 'fix.kit']).stdout.toString('utf8').trim();
      check(await firefox.evaluate("document.getElementById('result').textContent") === said, what + ': #result is patchscript check -C');
      if (!number) {
        check(await firefox.evaluate("document.getElementById('apply').disabled"), what + ': nothing is offered');
        continue;
      }
      await firefox.evaluate("document.getElementById('apply').click()");
      await firefox.waitFor("document.querySelectorAll('#downloads li').length === 2 || document.getElementById('apply-errors').textContent");
      check(await firefox.evaluate("document.getElementById('apply-errors').textContent") === '', what + ': nothing refused');
      const zip = await firefox.evaluate(`fetch(document.querySelector('#downloads li a').href).then((r) => r.arrayBuffer()).then((buffer) => {
        let text = '';
        for (const byte of new Uint8Array(buffer))
          text += String.fromCharCode(byte);
        return btoa(text);
      })`);
      unzipOverCopy(Buffer.from(zip, 'base64'), await firefox.evaluate("document.getElementById('remove').textContent"),
        at(folder), at('firefox-copy' + number), at('mod' + number), what);
    }
  } finally {
    await firefox.close();
  }
}

async function main() {
  const missing = ['trunker', 'patchscript'].filter((name) => !fs.existsSync(path.join(options.programs || '', name)));
  if (missing.length) {
    console.log('SKIP the page is made and checked by the native programs, and ' + missing.join(', ') + ' not in ' +
      options.programs + ': build them first with "cmake --preset default && cmake --build --preset default"');
    fs.rmSync(work, { recursive: true, force: true });
    process.exit(77);
  }
  buildFixtures();
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
  const requests = [];
  try {
    const context = await browser.newContext({ acceptDownloads: true, offline: true });
    await context.route(/^(?!file:|blob:|data:)/, (route) => { requests.push(route.request().url()); route.abort(); });
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(String(error)));
    page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
    await page.goto(pathToFileURL(at('fix.html')).href);
    check(await page.title() === 'The <fix> & more' && await page.textContent('#title') === 'The <fix> & more', 'the title, as text');
    await page.waitForFunction(() => document.querySelectorAll('#builds li').length > 0);
    const builds = await page.$$eval('#builds li', (items) => items.map((item) => item.textContent));
    check(builds.length === 2 && builds[0].includes('floppy 1.0') && builds[1].includes('CD 1.1'), 'the builds: ' + builds.join(' | '));
    check(await page.textContent('#readme') === 'The fix for every build.\r\nCafé <b>not bold</b>\r\n', 'the readme, code page 437, as text');
    await checkBuild(page, 1);
    await checkBuild(page, 2);
    await checkNoBuild(page);
    await checkOutputChecked(page);
    await checkDamagedKit(context);
    await checkInPlace(browser);
    await checkFirefox();
    check(requests.length === 0, 'nothing was fetched' + (requests.length ? ': ' + requests.join(' ') : ''));
    check(problems.length === 0, 'no errors on the page' + (problems.length ? ': ' + problems.join('; ') : ''));
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

runChecks(main);
