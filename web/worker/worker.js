// The page's worker: every question the page asks, answered through the
// module (libtrn and patchscript's verbs). Messages are { id, op, ... };
// each answer is { id, ok, ... } or { id, ok: false, error }.
'use strict';

const TRN_ERROR_DAMAGED = 4;
const READ_CHUNK = 1024 * 1024;

var Module = {
  print: () => {},
  printErr: () => {},
  onRuntimeInitialized: () => { self.trnModuleReady(); },
};

const ready = new Promise((resolve) => { self.trnModuleReady = resolve; })
  .then(() => self.trnDigests.prepare());

const text = new TextDecoder();

function openPackage(file) {
  self.trnPackageFile = file;
  self.trnForgetPackageBlock();
  const started = performance.now();
  const code = _web_open_package();
  if (code !== 0) {
    const detail = UTF8ToString(_web_detail_text());
    return { ok: false, error: file.name + ': ' + (code === TRN_ERROR_DAMAGED ? 'damaged at ' + detail : detail) };
  }
  const lines = UTF8ToString(_web_listing()).split('\n');
  lines.pop();
  const header = JSON.parse(lines[0]);
  const entries = lines.slice(1).map((line) => JSON.parse(line));
  return { ok: true, name: file.name, header, entries, milliseconds: performance.now() - started };
}

// The entry's data in pieces of a megabyte, each handed to take; an error
// text where the package is damaged there.
function readEntry(index, size, take, limit) {
  const buffer = _malloc(READ_CHUNK);
  try {
    let offset = 0;
    const wanted = limit === undefined ? size : Math.min(size, limit);
    while (offset < wanted) {
      const count = _web_read_entry(index, offset, buffer, Math.min(READ_CHUNK, wanted - offset));
      if (count < 0)
        return self.trnPackageFile.name + ': damaged at ' + UTF8ToString(_web_detail_text());
      if (count === 0)
        break;
      take(HEAPU8.slice(buffer, buffer + count));
      offset += count;
    }
    return null;
  } finally {
    _free(buffer);
  }
}

function entryData(message) {
  const pieces = [];
  const error = readEntry(message.index, message.size, (piece) => pieces.push(piece), message.limit);
  if (error)
    return { ok: false, error };
  return { ok: true, blob: new Blob(pieces) };
}

// Every entry's data read through, as untrunker test reads it.
function testPackage(message) {
  for (const entry of message.entries) {
    const error = readEntry(entry.index, entry.data_size, () => {});
    if (error)
      return { ok: false, error };
  }
  return { ok: true };
}

// The picked entries as one zip, deflated, under their names with "\"
// read as "/" and leading roots taken off.
function zipEntries(message) {
  const pieces = [];
  let failure = null;
  const zip = new fflate.Zip((error, piece) => {
    if (error)
      failure = String(error);
    else
      pieces.push(piece);
  });
  for (const entry of message.entries) {
    const name = entry.name.replace(/\\/g, '/').replace(/^([A-Za-z]:)?\/+/, '');
    const file = new fflate.ZipDeflate(name || 'entry-' + entry.index, { level: 6 });
    zip.add(file);
    const error = readEntry(entry.index, entry.data_size, (piece) => file.push(piece));
    if (error)
      return { ok: false, error };
    file.push(new Uint8Array(0), true);
  }
  zip.end();
  if (failure)
    return { ok: false, error: failure };
  return { ok: true, blob: new Blob(pieces, { type: 'application/zip' }) };
}

function decoded(result) {
  return { status: result.status, output: text.decode(result.output), errors: text.decode(result.errors) };
}

function isBinaryPatch(file) {
  const head = new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(0, 5)));
  const starts = (tag) => [...tag].every((c, k) => head[k] === c.charCodeAt(0));
  return starts('PATCH') || starts('BPS1');
}

function patch(message) {
  let script = message.script;
  let imported = null;
  if (isBinaryPatch(script)) {
    if (message.targets.length !== 1)
      return { ok: false, error: script.name + ': an IPS or BPS patch needs exactly one target, its original' };
    imported = self.trnPatching.importPatch(script, message.targets[0]);
    if (imported.status !== 0)
      return { ok: true, imported: decoded(imported) };
    script = new File([imported.output], script.name.replace(/\.[^.]*$/, '') + '.txt');
  }
  const result = self.trnPatching.checkOrApply(script, message.targets, message.apply, message.skipIdentity);
  const answer = { ok: true, placed: result.placed };
  if (result.check)
    answer.check = decoded(result.check);
  if (imported)
    answer.imported = decoded(imported);
  if (result.apply) {
    answer.reverse = decoded(result.reverse);
    answer.apply = decoded(result.apply);
    answer.patched = result.patched.map((p) => ({ name: p.name, path: p.path, blob: new Blob([p.bytes]) }));
  }
  return answer;
}

function make(message) {
  return { ok: true, make: decoded(self.trnPatching.make(message.original, message.modified)) };
}

const operations = {
  open: (message) => openPackage(message.file),
  entry: entryData,
  test: testPackage,
  zip: zipEntries,
  patch,
  make,
};

self.onmessage = async (event) => {
  const message = event.data;
  await ready;
  let answer;
  try {
    answer = operations[message.op](message);
  } catch (error) {
    answer = { ok: false, error: String(error && error.message ? error.message : error) };
  }
  answer.id = message.id;
  self.postMessage(answer);
};
