// What the page's checks in Chromium share: the command line, the npm
// folder's modules, a check that counts what failed, the bytes of the
// fixtures, a download, and the end of a run.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

// --name VALUE pairs, as ctest passes them.
export const options = {};
for (let k = 2; k < process.argv.length; k += 2)
  options[process.argv[k].replace(/^--/, '')] = process.argv[k + 1];

export const requireModule = createRequire(path.join(path.resolve(options['node-modules'] || '.'), 'noop.js'));

let failures = 0;

export function check(condition, what) {
  console.log((condition ? 'ok   ' : 'FAIL ') + what);
  if (!condition)
    ++failures;
}

// Deterministic bytes that look random.
export function bytesOf(size, seed) {
  const bytes = Buffer.alloc(size);
  let x = seed;
  for (let k = 0; k < size; ++k) {
    x = (x * 1103515245 + 12345) >>> 0;
    bytes[k] = x >>> 24;
  }
  return bytes;
}

// The bytes the click makes the page download.
export async function download(page, click) {
  const [saved] = await Promise.all([page.waitForEvent('download'), click()]);
  return fs.readFileSync(await saved.path());
}

// Runs main, then ends with status 1 where a check failed or main threw.
export function runChecks(main) {
  main().then(() => {
    if (failures)
      console.log(failures + ' check(s) failed');
    process.exit(failures ? 1 : 0);
  }, (error) => {
    console.log('FAIL ' + (error && error.stack ? error.stack : error));
    process.exit(1);
  });
}
