// Puts the fix-kit page together as one file: every style sheet and script
// the template names is written inside it, and the page's policy allows
// exactly those, by their SHA-256. What is left are the places patchscript
// page fills: @TRN_TITLE@ (twice), @TRN_KIT_NAME@, @TRN_KIT@, @TRN_README@.
// Usage: node make_kit_page.js OUTPUT TEMPLATE FILE...
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const [output, template, ...files] = process.argv.slice(2);
const byName = new Map(files.map((file) => [path.basename(file), file]));
const hashes = { script: [], style: [] };

function fail(what) {
  console.error('make_kit_page: ' + what);
  process.exit(1);
}

function sourceOf(name) {
  const file = byName.get(name);
  if (!file)
    fail(name + ' is named by the template and not given');
  const text = fs.readFileSync(file, 'utf8');
  if (/<\/(script|style)/i.test(text) || text.includes('<!--'))
    fail(name + ' holds text that would end its element');
  if (text.includes('@TRN_'))
    fail(name + ' holds a place patchscript page would fill');
  return text;
}

function inline(kind, text) {
  hashes[kind].push("'sha256-" + crypto.createHash('sha256').update(text, 'utf8').digest('base64') + "'");
  return kind === 'script' ? '<script>' + text + '</script>' : '<style>' + text + '</style>';
}

let page = fs.readFileSync(template, 'utf8')
  .replace(/<link rel="stylesheet" href="([^"]+)">/g, (_, name) => inline('style', sourceOf(name)))
  .replace(/<script src="([^"]+)"><\/script>/g, (_, name) => inline('script', sourceOf(name)));
const policy = ["default-src 'none'", "script-src " + hashes.script.join(' ') + " 'unsafe-eval' 'wasm-unsafe-eval' blob:",
  'worker-src blob:', 'style-src ' + hashes.style.join(' '), 'img-src data: blob:', 'connect-src data: blob:'].join('; ');
page = page.replace('@TRN_POLICY@', policy);
const wanted = { '@TRN_TITLE@': 2, '@TRN_KIT_NAME@': 1, '@TRN_KIT@': 1, '@TRN_README@': 1 };
const found = {};
for (const place of page.match(/@TRN_[A-Z_]*@/g) || [])
  found[place] = (found[place] || 0) + 1;
const same = Object.keys(found).length === Object.keys(wanted).length &&
  Object.entries(wanted).every(([place, count]) => found[place] === count);
if (!same)
  fail('the template holds ' + JSON.stringify(found) + ' where ' + JSON.stringify(wanted) + ' are wanted');
fs.writeFileSync(output, page);
