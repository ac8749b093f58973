// One browser, RUNS fresh pages of the kit: the folder picked, check's
// lines waited for, Apply clicked, the offers waited for, the zip saved
// and compared with MODDIR's files. Chromium's processes' resident memory
// is sampled every 20 ms; the figure is its peak above the page at rest.
//
// node kit_page_run.mjs NODE_MODULES PAGE GAMEDIR MODDIR RUNS
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

const [modules, pageFile, game, mod, runsText] = process.argv.slice(2);
const require = createRequire(path.join(modules, 'noop.js'));
const { chromium } = require('playwright-core');
const { unzipSync } = require('fflate');

function descendants(root) {
  const parents = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name))
      continue;
    try {
      const stat = fs.readFileSync('/proc/' + name + '/stat', 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch (error) {
      // gone meanwhile
    }
  }
  const found = [root];
  for (let k = 0; k < found.length; ++k)
    for (const [pid, parent] of parents)
      if (parent === found[k])
        found.push(pid);
  return found;
}

function residentBytes(root) {
  let total = 0;
  for (const pid of descendants(root)) {
    try {
      const line = fs.readFileSync('/proc/' + pid + '/status', 'utf8').match(/^VmRSS:\s+(\d+) kB/m);
      if (line)
        total += Number(line[1]) * 1024;
    } catch (error) {
      // gone meanwhile
    }
  }
  return total;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const MiB = (bytes) => (bytes / 1048576).toFixed(1);

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
const root = process.pid;  // Chromium runs below this process
const figures = [];
try {
  for (let run = 1; run <= Number(runsText || 5); ++run) {
    const context = await browser.newContext({ acceptDownloads: true, offline: true });
    const page = await context.newPage();
    await page.goto(pathToFileURL(pageFile).href);
    await page.waitForFunction(() => document.querySelectorAll('#builds li').length > 0);
    await new Promise((resolve) => setTimeout(resolve, 300));
    const rest = residentBytes(root);
    let peak = rest;
    const sampler = setInterval(() => { peak = Math.max(peak, residentBytes(root)); }, 20);
    const started = performance.now();
    await page.setInputFiles('#game', game);
    await page.waitForFunction(() => document.getElementById('result').textContent !== '', null, { timeout: 120000 });
    const checked = performance.now();
    if (await page.isDisabled('#apply'))
      throw new Error('the check refused: ' + await page.textContent('#result') + await page.textContent('#check-errors'));
    await page.click('#apply');
    await page.waitForFunction(() => document.querySelectorAll('#downloads li').length > 0 ||
      document.getElementById('apply-errors').textContent !== '', null, { timeout: 120000 });
    const applied = performance.now();
    const refused = await page.textContent('#apply-errors');
    if (refused)
      throw new Error('apply refused: ' + refused);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#downloads li:nth-child(1) a')]);
    const saved = await download.path();
    const downloaded = performance.now();
    clearInterval(sampler);
    peak = Math.max(peak, residentBytes(root));
    const members = unzipSync(new Uint8Array(fs.readFileSync(saved)));
    for (const [name, bytes] of Object.entries(members))
      if (!Buffer.from(bytes).equals(fs.readFileSync(path.join(mod, name))))
        throw new Error(name + ' in the zip is not MODDIR\'s');
    const figure = { check: checked - started, apply: applied - checked, both: applied - started, save: downloaded - applied, above: peak - rest, peak };
    figures.push(figure);
    console.log(`run ${run}: check ${figure.check.toFixed(0)} ms, apply ${figure.apply.toFixed(0)} ms (together ${figure.both.toFixed(0)} ms); ` +
      `the zip saved in ${figure.save.toFixed(0)} ms more; memory ${MiB(figure.above)} MiB above the page at rest (${MiB(figure.peak)} MiB in all)`);
    await context.close();
  }
} finally {
  await browser.close();
}
const pick = (key) => median(figures.map((figure) => figure[key]));
console.log(`median of ${figures.length}: check ${pick('check').toFixed(0)} ms, apply ${pick('apply').toFixed(0)} ms, ` +
  `together ${pick('both').toFixed(0)} ms; zip saved ${pick('save').toFixed(0)} ms more; memory ${MiB(pick('above'))} MiB above rest`);
