// The web page in headless Chromium, opened from file://, against the
// native programs: the entry table against `untrunker list --json`,
// downloaded entries against the files they were built from, a damaged
// package against `untrunker test`, and check, apply, the undo script,
// an IPS patch and make against patchscript and dospatch.
//
// node page_test.mjs --site DIR --programs DIR --node-modules DIR [--screenshot FILE]
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { bytesOf, check, download, options, requireModule, runChecks } from './test_support.mjs';

const { chromium } = requireModule('playwright-core');
const { unzipSync } = requireModule('fflate');

const program = (name) => path.join(options.programs, name);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'trn-web-'));
const at = (...parts) => path.join(work, ...parts);
function run(name, args, cwd) {
  return spawnSync(program(name), args, { cwd: cwd || work, encoding: 'buffer' });
}

// ---- fixtures, built by the native programs ----

function buildPackages() {
  fs.mkdirSync(at('in', 'DATA'), { recursive: true });
  const files = [
    ['in/README.TXT', Buffer.from('Read me\r\nThe line after\r\n\u001a', 'latin1')],
    ['in/DATA/EDGE.BIN', bytesOf(8184, 1)],
    ['in/DATA/PAST.BIN', bytesOf(8185, 2)],
    ['in/DATA/BIG.BIN', bytesOf(3 * 8184 + 17, 3)],
    ['in/DATA/LAST.DAT', bytesOf(1, 4)],
  ];
  for (const [name, bytes] of files)
    fs.writeFileSync(at(name), bytes);
  const script = ['p.trn', String(files.length + 1), 'Web page check', 'built by trunker',
    'in/README.TXT readme text', 'in/DATA/EDGE.BIN edge', '*in/EMPTY', 'in/DATA/PAST.BIN', 'in/DATA/BIG.BIN big third',
    'in/DATA/LAST.DAT'].join('\r\n') + '\r\n';
  fs.writeFileSync(at('p.txt'), script);
  const built = run('trunker', ['p.txt']);
  if (built.status !== 0)
    throw new Error('trunker: ' + built.stderr);

  const whole = fs.readFileSync(at('p.trn'));
  fs.writeFileSync(at('damaged.trn'), whole.subarray(0, 100));
  // The second block of BIG.BIN claims one byte more than it holds: the
  // layout opens, the data does not read.
  const big = whole.indexOf(Buffer.from('in/DATA/BIG.BIN\0', 'latin1'));
  const blocks = whole.indexOf(Buffer.from('third\0', 'latin1'), big) + 6 + 8;
  const blockDamaged = Buffer.from(whole);
  const second = blocks + 4 + 8184;
  blockDamaged.writeUInt32LE(blockDamaged.readUInt32LE(second) + 1, second);
  fs.writeFileSync(at('blocks.trn'), blockDamaged);

  fs.mkdirSync(at('many'));
  for (let k = 0; k < 20000; ++k)
    fs.writeFileSync(at('many', 'F' + String(k).padStart(5, '0') + '.TXT'), 'entry ' + k + '\r\n');
  const many = run('trunker', ['--create', 'many.trn', 'many']);
  if (many.status !== 0)
    throw new Error('trunker --create: ' + many.stderr);
  return Object.fromEntries(files.map(([name, bytes]) => [name, bytes]));
}

// A package as a stranger may hand it out, laid out by hand: names in
// latin1 bytes, each entry's data in one block.
function handPackage(entries) {
  const texts = Buffer.from('\0\0', 'latin1');
  const records = entries.map(([name, data]) => {
    const head = Buffer.concat([Buffer.from(name + '\0\0\0', 'latin1'), Buffer.alloc(data.length ? 8 : 4)]);
    head.writeUInt32LE(data.length, head.length - (data.length ? 8 : 4));
    if (!data.length)
      return head;
    head.writeUInt32LE(1, head.length - 4);
    const length = Buffer.alloc(4);
    length.writeUInt32LE(data.length);
    return Buffer.concat([head, length, data]);
  });
  const header = Buffer.alloc(30 + 4 * entries.length);
  header.write('DAVI_GPX', 0, 'latin1');
  header.writeUInt32LE(1, 8);
  header.write('JEDI', 12, 'latin1');
  header.writeUInt32LE(1, 16);
  header.writeUInt16LE(entries.length, 20);
  header.writeUInt32LE(header.length, 22);
  header.writeUInt32LE(header.length + 1, 26);
  let offset = header.length + texts.length;
  records.forEach((record, k) => {
    header.writeUInt32LE(offset, 30 + 4 * k);
    offset += record.length;
  });
  return Buffer.concat([header, texts, ...records]);
}

function buildPatch() {
  fs.mkdirSync(at('orig'));
  fs.mkdirSync(at('mod'));
  fs.mkdirSync(at('target'));
  const original = bytesOf(20000, 5);
  const modified = Buffer.from(original);
  modified.write('PATCHED', 8180, 'latin1');  // across a block edge of 8184
  modified[19999] ^= 0xFF;
  fs.writeFileSync(at('orig', 'GAME.EXE'), original);
  fs.writeFileSync(at('mod', 'GAME.EXE'), modified);
  fs.writeFileSync(at('target', 'GAME.EXE'), original);
  const made = run('patchscript', ['make', '--name', 'GAME.EXE', 'orig/GAME.EXE', 'mod/GAME.EXE']);
  fs.writeFileSync(at('fix.txt'), made.stdout);
  fs.copyFileSync(at('fix.txt'), at('target', 'fix.txt'));
  const exported = run('patchscript', ['export', 'fix.txt', '--ips'], at('target'));
  fs.writeFileSync(at('fix.ips'), exported.stdout);
  fs.writeFileSync(at('fix.bps'), run('patchscript', ['export', 'fix.txt', '--bps', 'GAME.EXE'], at('target')).stdout);
  fs.writeFileSync(at('fix.vcdiff'),
    run('patchscript', ['export', 'fix.txt', '--vcdiff', 'GAME.EXE'], at('target')).stdout);
  // xdelta3's own patch, LZMA-compressed as it makes them by default: of
  // growth by lines of text, which its sections compress.
  let lines = '';
  for (let k = 1; k <= 2000; ++k)
    lines += 'line ' + k + ' of the new text\n';
  fs.writeFileSync(at('grown.exe'), Buffer.concat([original, Buffer.from(lines, 'latin1')]));
  spawnSync('xdelta3', ['-e', '-f', '-s', at('orig', 'GAME.EXE'), at('grown.exe'), at('fix-lzma.vcdiff')]);
  return {
    original,
    modified,
    made: made.stdout.toString('latin1'),
    check: run('patchscript', ['check', 'fix.txt'], at('target')).stdout.toString('latin1'),
    undo: run('patchscript', ['reverse', 'fix.txt'], at('target')).stdout.toString('latin1'),
  };
}

function dospatched() {
  fs.mkdirSync(at('dospatch'));
  fs.copyFileSync(at('orig', 'GAME.EXE'), at('dospatch', 'GAME.EXE'));
  fs.copyFileSync(at('fix.txt'), at('dospatch', 'fix.txt'));
  const patched = run('dospatch', ['fix.txt'], at('dospatch'));
  if (patched.status !== 0)
    throw new Error('dospatch: ' + patched.stdout);
  return fs.readFileSync(at('dospatch', 'GAME.EXE'));
}

// ---- the page ----

async function openPackage(page, file) {
  await page.setInputFiles('#package', file);
  await page.waitForFunction(() => document.querySelector('#entries').dataset.complete === 'true' ||
    document.querySelector('#package-status').classList.contains('errors'));
}

async function tableRows(page) {
  return page.$$eval('#entries tbody tr', (rows) => rows.map((row) => [row.cells[0].textContent, row.cells[1].textContent]));
}

async function checkPackage(page, files) {
  await openPackage(page, at('p.trn'));
  const listed = run('untrunker', ['list', '--json', 'p.trn']).stdout.toString('utf8').trim().split('\n').map((l) => JSON.parse(l));
  const entries = listed.slice(1);
  const rows = await tableRows(page);
  check(JSON.stringify(rows) === JSON.stringify(entries.map((e) => [e.name, String(e.data_size)])),
    'the table is untrunker list --json: ' + rows.length + ' rows');
  check(await page.textContent('#header-text1') === listed[0].text1 && await page.textContent('#header-declared') === String(listed[0].declared_count),
    'the header texts and the declared count are shown');
  const wanted = [[0, 'in/README.TXT'], [1, 'in/DATA/EDGE.BIN'], [entries.length - 1, 'in/DATA/LAST.DAT']];
  for (const [row, source] of wanted) {
    const bytes = await download(page, () => page.click(`#entries tbody tr:nth-child(${row + 1}) a`));
    check(bytes.equals(files[source]), `entry ${row} downloads as ${source} (${files[source].length} bytes)`);
  }
  const zip = await download(page, () => page.click('#zip-all'));
  fs.writeFileSync(at('all.zip'), zip);
  const listing = spawnSync('unzip', ['-l', at('all.zip')], { encoding: 'utf8' });
  const unzipped = spawnSync('unzip', ['-p', at('all.zip'), 'in/DATA/BIG.BIN']);
  check(listing.status === 0 && listing.stdout.includes('6 files') && unzipped.stdout.equals(files['in/DATA/BIG.BIN']),
    'the zip of all entries holds every entry, BIG.BIN byte for byte');
  await page.check('#entries tbody tr:nth-child(2) input.select');
  await page.check('#entries tbody tr:nth-child(5) input.select');
  fs.writeFileSync(at('selected.zip'), await download(page, () => page.click('#zip-selected')));
  const selected = spawnSync('unzip', ['-Z1', at('selected.zip')], { encoding: 'utf8' });
  check(selected.stdout === 'in/DATA/EDGE.BIN\nin/DATA/BIG.BIN\n', 'the zip of the selected entries holds those two: ' +
    JSON.stringify(selected.stdout));
  await page.click('#entries tbody tr:nth-child(1) button.preview');
  await page.waitForSelector('#preview:not([hidden])');
  check((await page.textContent('#preview-text')) === 'Read me\r\nThe line after\r\n'.replace(/\r\n/g, '\n') ||
    (await page.textContent('#preview-text')).startsWith('Read me'), 'a text entry previews as text');
}

// The zip holds what extract would write, never a name that climbs out,
// and names in code page 437 as DOS showed them.
async function checkHostileZip(page) {
  fs.writeFileSync(at('hostile.trn'), handPackage([
    ['../../evil.bat', Buffer.from('evil')],
    ['DATA/../../up.txt', Buffer.from('up')],
    ['C:evil.txt', Buffer.from('drive')],
    ['\x82.TXT', Buffer.from('e acute')],
    ['\x83.TXT', Buffer.from('a circumflex')],
    ['/abs.txt', Buffer.from('root')],
    ['DATA\\X.TXT', Buffer.from('first')],
    ['DATA/X.TXT', Buffer.from('second')],
  ]));
  await openPackage(page, at('hostile.trn'));
  const shown = (await tableRows(page)).map((row) => row[0]);
  check(shown[3] === '\u00e9.TXT' && shown[4] === '\u00e2.TXT', 'names show in code page 437: ' + JSON.stringify(shown));
  const [single] = await Promise.all([page.waitForEvent('download'), page.click('#entries tbody tr:nth-child(4) a')]);
  check(single.suggestedFilename() === '\u00e9.TXT', 'one entry downloads under its name in code page 437: ' +
    single.suggestedFilename());
  const zip = await download(page, () => page.click('#zip-all'));
  const members = Object.entries(unzipSync(new Uint8Array(zip)));
  const names = members.map(([name]) => name);
  check(JSON.stringify(names) === JSON.stringify(['evil.txt', '\u00e9.TXT', '\u00e2.TXT', 'abs.txt', 'DATA/X.TXT']),
    'the zip holds the files extract writes, roots and drive letters taken off: ' + JSON.stringify(names));
  check(Buffer.from(members[4][1]).toString() === 'first', 'of two entries of one path, the zip holds the first, as extract does');
  const notes = await page.textContent('#zip-notes');
  check(notes.split('\n').length === 3 && notes.includes('../../evil.bat: has a .. component') &&
    notes.includes('DATA/../../up.txt: has a .. component') && notes.includes('DATA\\X.TXT') === false &&
    notes.includes('DATA/X.TXT: another entry has its path'), 'the page says which entries the zip leaves out: ' + notes);
  check((await page.textContent('#package-status')).startsWith('hostile.zip: 5 files, 3 left out'),
    'the status counts the files and those left out: ' + await page.textContent('#package-status'));
}

const tested = (name) => run('untrunker', ['test', name]).stderr.toString('utf8').trim().replace(/^untrunker: /, '');

// A package dropped on its section opens as a picked one does.
async function checkDrop(page) {
  await page.evaluate(() => { document.querySelector('#entries').dataset.complete = 'false'; });
  const bytes = [...fs.readFileSync(at('p.trn'))];
  const transfer = await page.evaluateHandle((data) => {
    const dropped = new DataTransfer();
    dropped.items.add(new File([new Uint8Array(data)], 'dropped.trn'));
    return dropped;
  }, bytes);
  await page.dispatchEvent('#package-drop', 'drop', { dataTransfer: transfer });
  await page.waitForFunction(() => document.querySelector('#entries').dataset.complete === 'true');
  check(await page.textContent('#package-status') === 'dropped.trn: 6 entries', 'a dropped package opens');
}

async function checkDamage(page) {
  await openPackage(page, at('damaged.trn'));
  const shown = await page.textContent('#package-status');
  check(shown === tested('damaged.trn'), 'a package damaged in its layout shows untrunker test\'s detail: ' + shown);

  await openPackage(page, at('blocks.trn'));
  await page.click('#test-package');
  await page.waitForFunction(() => !document.querySelector('#package-status').textContent.startsWith('Testing'));
  const found = await page.textContent('#package-status');
  check(found === tested('blocks.trn'), 'Test every entry finds a damaged block as untrunker test does: ' + found);
}

async function patchResult(page, button) {
  await page.evaluate(() => { document.querySelector('#patch-result').textContent = ''; });
  await page.click(button);
  await page.waitForFunction(() => document.querySelector('#patch-result').textContent !== '' ||
    document.querySelector('#patch-errors').textContent !== '');
  return page.textContent('#patch-result');
}

async function checkPatching(page, patch, expected) {
  await page.setInputFiles('#patch-script', at('fix.txt'));
  await page.setInputFiles('#patch-target', at('target', 'GAME.EXE'));
  const checked = await patchResult(page, '#patch-check');
  check(checked === patch.check.trim(), 'check says what patchscript check says: ' + checked);
  const applied = await patchResult(page, '#patch-apply');
  check(applied.includes('GAME.EXE'), 'apply reports the target: ' + applied);
  const patched = await download(page, () => page.click('#patch-downloads li:nth-child(1) a'));
  check(patched.equals(expected), 'the patched file is dospatch\'s, byte for byte');
  const undo = await download(page, () => page.click('#patch-downloads li:nth-child(2) a'));
  check(undo.toString('latin1') === patch.undo, 'the undo script is patchscript reverse\'s');

  await page.setInputFiles('#patch-script', at('fix.ips'));
  const viaIps = await patchResult(page, '#patch-check');
  check(viaIps === patch.check.trim(), 'an IPS patch checks as its script does: ' + viaIps);

  await page.setInputFiles('#patch-script', at('fix.bps'));
  const viaBps = await patchResult(page, '#patch-check');
  check(viaBps === patch.check.trim(), 'a BPS patch checks as its script does: ' + viaBps);
  await page.setInputFiles('#patch-target', at('mod', 'GAME.EXE'));
  const wrong = await patchResult(page, '#patch-check');
  check(wrong === '' && (await page.textContent('#patch-errors')).includes('CRC'),
    'a BPS patch refuses a target that is not its original: ' + await page.textContent('#patch-errors'));

  await page.setInputFiles('#patch-target', at('target', 'GAME.EXE'));
  await page.setInputFiles('#patch-script', at('fix.vcdiff'));
  const viaVcdiff = await patchResult(page, '#patch-check');
  check(viaVcdiff === patch.check.trim(), 'a VCDIFF patch checks as its script does: ' + viaVcdiff);
  if (fs.existsSync(at('fix-lzma.vcdiff'))) {
    await page.setInputFiles('#patch-script', at('fix-lzma.vcdiff'));
    const viaLzma = await patchResult(page, '#patch-check');
    const said = await page.textContent('#patch-errors');
    check(viaLzma === '' && said.includes("compressed with xdelta3's LZMA, which this build does not read"),
      'an LZMA-compressed VCDIFF patch is refused by name: ' + said);
  }

  fs.mkdirSync(at('renamed'));
  fs.copyFileSync(at('orig', 'GAME.EXE'), at('renamed', 'GAME (1).EXE'));
  await page.setInputFiles('#patch-script', at('fix.txt'));
  await page.setInputFiles('#patch-target', at('renamed', 'GAME (1).EXE'));
  const renamed = await patchResult(page, '#patch-check');
  check(renamed === patch.check.trim() && (await page.textContent('#patch-notes')).includes('GAME (1).EXE is taken for GAME.EXE'),
    'the one file picked for the one target is taken whatever its name: ' + renamed);

  await page.setInputFiles('#make-original', at('orig', 'GAME.EXE'));
  await page.setInputFiles('#make-modified', at('mod', 'GAME.EXE'));
  await page.click('#make-script');
  const made = await download(page, async () => {
    await page.waitForSelector('#make-downloads a');
    await page.click('#make-downloads a');
  });
  check(made.toString('latin1') === patch.made, 'make gives patchscript make\'s script');
}

// A fix kit of a folder pair (a byte patch, a package entry replaced, a
// file made and one removed): the page checks it as patchscript check -C
// does, applies it to the picked files, offers the changed and made files
// and the undo kit (patchscript reverse --kit's, byte for byte), and names
// the file the kit removes.
async function checkKit(page) {
  for (const side of ['kit-orig', 'kit-mod', 'kit-game'])
    fs.mkdirSync(at(side));
  const exe = bytesOf(30000, 9);
  const fixed = Buffer.from(exe);
  fixed.write('KIT', 100, 'latin1');
  const data = bytesOf(5000, 10);  // one block: handPackage lays out no more
  const original = { 'GAME.EXE': exe, 'GAME.TRN': handPackage([['A.DAT', data], ['B.DAT', Buffer.from('b')]]), 'OLD.TXT': Buffer.from('old') };
  const modified = { 'GAME.EXE': fixed, 'GAME.TRN': handPackage([['A.DAT', data], ['B.DAT', Buffer.from('new b')]]), 'NEW.TXT': Buffer.from('new') };
  for (const [name, bytes] of Object.entries(original)) {
    fs.writeFileSync(at('kit-orig', name), bytes);
    fs.writeFileSync(at('kit-game', name), bytes);
  }
  for (const [name, bytes] of Object.entries(modified))
    fs.writeFileSync(at('kit-mod', name), bytes);
  run('patchscript', ['make', '--kit', 'fix.kit', 'kit-orig', 'kit-mod']);
  run('patchscript', ['reverse', '--kit', 'undo-fix.kit', 'fix.kit']);
  const said = run('patchscript', ['check', '-C', 'kit-game', 'fix.kit']).stdout.toString('latin1');
  await page.setInputFiles('#patch-script', at('fix.kit'));
  await page.setInputFiles('#patch-target', Object.keys(original).map((name) => at('kit-game', name)));
  const checked = await patchResult(page, '#patch-check');
  check(checked === said.trim(), 'a kit checks as patchscript check -C says: ' + checked);
  const applied = await patchResult(page, '#patch-apply');
  check(applied.includes('NEW.TXT: made') && applied.includes('OLD.TXT: removed'),
    'the kit is applied: ' + applied + await page.textContent('#patch-errors'));
  const names = await page.$$eval('#patch-downloads li a', (links) => links.map((link) => link.textContent));
  check(names.length === 4, 'the kit offers the three files it changes or makes and its undo: ' + names.join(', '));
  for (let k = 1; k <= names.length; ++k) {
    const bytes = await download(page, () => page.click(`#patch-downloads li:nth-child(${k}) a`));
    const name = Object.keys(modified).find((n) => names[k - 1].startsWith(n));
    if (name)
      check(bytes.equals(modified[name]), name + ' is the modified folder\'s, byte for byte');
    else
      check(bytes.equals(fs.readFileSync(at('undo-fix.kit'))), 'the undo kit is patchscript reverse --kit\'s, byte for byte');
  }
  check((await page.textContent('#patch-notes')).includes('OLD.TXT: the kit removes it'), 'the file the kit removes is named');
}

// A kit of two builds (the second with another executable, and the same
// package change): the page checks the second build's files as patchscript
// check -C does, naming the build, applies them, and offers that build's
// files and the one undo kit, byte for byte.
async function checkKitOfBuilds(page) {
  for (const side of ['builds-orig1', 'builds-mod1', 'builds-orig2', 'builds-mod2', 'builds-game'])
    fs.mkdirSync(at(side));
  const data = bytesOf(5000, 11);
  const packageBefore = handPackage([['A.DAT', data], ['B.DAT', Buffer.from('b')]]);
  const packageAfter = handPackage([['A.DAT', data], ['B.DAT', Buffer.from('new b')]]);
  const builds = [bytesOf(30000, 12), bytesOf(30001, 13)].map((exe, k) => {
    const fixed = Buffer.from(exe);
    fixed.write('BUILD' + (k + 1), 200 + k, 'latin1');
    return {
      original: { 'GAME.EXE': exe, 'GAME.TRN': packageBefore, 'OLD.TXT': Buffer.from('old') },
      modified: { 'GAME.EXE': fixed, 'GAME.TRN': packageAfter, 'NEW.TXT': Buffer.from('new') },
    };
  });
  builds.forEach((build, k) => {
    for (const [name, bytes] of Object.entries(build.original))
      fs.writeFileSync(at('builds-orig' + (k + 1), name), bytes);
    for (const [name, bytes] of Object.entries(build.modified))
      fs.writeFileSync(at('builds-mod' + (k + 1), name), bytes);
  });
  for (const [name, bytes] of Object.entries(builds[1].original))
    fs.writeFileSync(at('builds-game', name), bytes);
  run('patchscript', ['make', '--kit', 'builds.kit', 'builds-orig1', 'builds-mod1', '--label', 'floppy',
    'builds-orig2', 'builds-mod2', '--label', 'CD']);
  run('patchscript', ['reverse', '--kit', 'undo-builds.kit', 'builds.kit']);
  const said = run('patchscript', ['check', '-C', 'builds-game', 'builds.kit']).stdout.toString('latin1');
  check(said.startsWith('build 2 of 2: CD\n'), 'patchscript check names the second build: ' + said);
  await page.setInputFiles('#patch-script', at('builds.kit'));
  await page.setInputFiles('#patch-target', Object.keys(builds[1].original).map((name) => at('builds-game', name)));
  const checked = await patchResult(page, '#patch-check');
  check(checked === said.trim(), 'a kit of two builds checks as patchscript check -C says: ' + checked);
  const applied = await patchResult(page, '#patch-apply');
  check(applied.includes('GAME.EXE: patched') && applied.includes('NEW.TXT: made'),
    'the second build is applied: ' + applied + await page.textContent('#patch-errors'));
  const names = await page.$$eval('#patch-downloads li a', (links) => links.map((link) => link.textContent));
  for (let k = 1; k <= names.length; ++k) {
    const bytes = await download(page, () => page.click(`#patch-downloads li:nth-child(${k}) a`));
    const name = Object.keys(builds[1].modified).find((n) => names[k - 1].startsWith(n));
    if (name)
      check(bytes.equals(builds[1].modified[name]), name + ' is the second build\'s fixed file, byte for byte');
    else
      check(bytes.equals(fs.readFileSync(at('undo-builds.kit'))), 'the undo kit of both builds is patchscript reverse --kit\'s');
  }
}

async function checkManyEntries(page) {
  const started = Date.now();
  await page.setInputFiles('#package', at('many.trn'));
  await page.waitForSelector('#entries tbody tr');
  const firstRows = Date.now() - started;
  await page.waitForFunction(() => document.querySelector('#entries').dataset.complete === 'true', null, { timeout: 60000 });
  const allRows = Date.now() - started;
  const count = await page.$$eval('#entries tbody tr', (rows) => rows.length);
  check(count === 20000, 'the 20,000-entry package lists every entry');
  const visible = () => page.$$eval('#entries tbody tr:not([hidden])', (rows) => rows.length);
  const before = await visible();
  await page.$eval('#table-frame', (frame) => { frame.scrollTop = frame.scrollHeight; });
  await page.waitForFunction((shown) => document.querySelectorAll('#entries tbody tr:not([hidden])').length > shown, before);
  check(await visible() > before, `scrolling to the end of the table shows more rows (${before}, then ${await visible()})`);
  const { openedIn, shownIn } = await page.$eval('#entries', (table) => ({ ...table.dataset }));
  console.log(`figure: 20,000 entries: the first rows painted ${shownIn} ms after the pick (the worker opened and listed ` +
    `the package in ${openedIn} ms); seen by the test after ${firstRows} ms, every row made after ${allRows} ms`);
}

async function main() {
  const missing = ['trunker', 'untrunker', 'dospatch', 'patchscript'].filter((name) => !fs.existsSync(program(name)));
  if (missing.length) {
    console.log(`SKIP the page is compared with the native programs, and ${missing.join(', ')} ` +
      `${missing.length === 1 ? 'is' : 'are'} not in ${options.programs}: build them first with ` +
      '"cmake --preset default && cmake --build --preset default"');
    fs.rmSync(work, { recursive: true, force: true });
    process.exit(77);
  }
  const files = buildPackages();
  const patch = buildPatch();
  const expected = dospatched();
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
  try {
    const page = await browser.newPage({ acceptDownloads: true, viewport: { width: 1100, height: 900 } });
    const problems = [];
    page.on('pageerror', (error) => problems.push(String(error)));
    page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
    await page.goto(pathToFileURL(path.join(options.site, 'index.html')).href);
    await checkPackage(page, files);
    await checkHostileZip(page);
    await checkDrop(page);
    await checkDamage(page);
    await checkPatching(page, patch, expected);
    await checkKit(page);
    await checkKitOfBuilds(page);
    await checkManyEntries(page);
    if (options.screenshot) {
      await openPackage(page, at('p.trn'));
      await page.click('#entries tbody tr:nth-child(1) button.preview');
      await page.waitForSelector('#preview:not([hidden])');
      await page.screenshot({ path: options.screenshot, fullPage: true });
      console.log('screenshot: ' + options.screenshot);
    }
    check(problems.length === 0, 'no errors on the page' + (problems.length ? ': ' + problems.join('; ') : ''));
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

runChecks(main);
