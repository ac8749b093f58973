// Joins the worker's scripts into one and writes it as a classic script
// that holds it as a string: the page starts the worker from a Blob, since
// a page opened from file:// may not load a worker from a file. Every "<"
// of the string is escaped, so the script can also stand inside a page's
// <script> element (the fix-kit page), with no "</script" to end it.
// Usage: node embed_worker.js OUTPUT PART...
'use strict';

const fs = require('fs');

const [output, ...parts] = process.argv.slice(2);
const source = parts.map((part) => fs.readFileSync(part, 'utf8')).join('\n;\n');
fs.writeFileSync(output, '// Made at build time from the worker\'s scripts; not edited by hand.\n' +
  'var TRN_WORKER_SOURCE = ' + JSON.stringify(source).replace(/</g, '\\u003c') + ';\n');
