// The page's worker: every question the page asks, answered through the
// module (libtrn and the patch engine). Messages are { id, op, ... };
// each answer is { id, ok, ... } or { id, ok: false, error }.
'use strict';

const TRN_ERROR_DAMAGED = 4;
const TRN_ERROR_NOT_PACKAGE = 12;
const READ_CHUNK = 1024 * 1024;

var Module = {
  print: () => {},
  printErr: () => {},
  onRuntimeInitialized: () => { self.trnModuleReady(); },
};

const ready = new Promise((resolve) => { self.trnModuleReady = resolve; })
  .then(() => self.trnDigests.prepare());

const text = new TextDecoder();

const utf8 = new TextEncoder();

// The bytes of a text the module gave as a JSON string: its UTF-8, where
// each lone surrogate U+DC80 + byte stands for a byte that was no UTF-8.
function textBytes(given) {
  const bytes = [];
  for (const character of given) {
    const point = character.codePointAt(0);
    if (point >= 0xDC80 && point <= 0xDCFF)
      bytes.push(point - 0xDC00);
    else if (point < 0x80)
      bytes.push(point);
    else
      bytes.push(...utf8.encode(character));
  }
  return bytes;
}

// A name or text as DOS showed it: its bytes in code page 437. Printable
// ASCII, most names, reads the same in both.
const asDos = (given) => (/^[\x20-\x7e]*$/.test(given) ? given : CP437.decode(textBytes(given)));
self.trnTextBytes = textBytes;
self.trnDosText = asDos;

function openPackage(file) {
  self.trnPackageFile = file;
  self.trnForgetPackageBlock();
  const started = performance.now();
  const code = _web_open_package();
  if (code !== 0) {
    const detail = UTF8ToString(_web_detail_text());
    const said = code === TRN_ERROR_DAMAGED ? 'damaged at ' + detail
      : code === TRN_ERROR_NOT_PACKAGE ? 'not a TRN package: ' + detail : detail;
    return { ok: false, error: file.name + ': ' + said };
  }
  const lines = UTF8ToString(_web_listing()).split('\n');
  lines.pop();
  const header = JSON.parse(lines[0]);
  header.shown_text1 = asDos(header.shown_text1);
  header.shown_text2 = asDos(header.shown_text2);
  const entries = lines.slice(1).map((line) => {
    const entry = JSON.parse(line);
    entry.dos_name = asDos(entry.name);
    entry.shown_name = asDos(entry.shown_name);
    entry.shown_text2 = asDos(entry.shown_text2);
    entry.shown_text3 = asDos(entry.shown_text3);
    return entry;
  });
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

// The members a zip of the picked entries holds, as the module plans them
// by extract's rules: { index, path } each, the path in code page 437, and
// the entries left out, { index, reason }.
function zipPlan(entries) {
  const picked = _malloc(4 * Math.max(1, entries.length));
  try {
    entries.forEach((entry, k) => { HEAPU32[(picked >> 2) + k] = entry.index; });
    const lines = UTF8ToString(_web_zip_plan(picked, entries.length)).split('\n');
    lines.pop();
    const members = [];
    const leftOut = [];
    for (const planned of lines.map((line) => JSON.parse(line))) {
      if (planned.path === undefined)
        leftOut.push({ index: planned.index, reason: planned.left_out });
      else
        members.push({ index: planned.index, path: asDos(planned.path) });
    }
    return { members, leftOut };
  } finally {
    _free(picked);
  }
}

// The picked entries as one zip, deflated, holding the files extract would
// write of them; the entries left out come back with their reasons.
function zipEntries(message) {
  const pieces = [];
  let failure = null;
  const zip = new fflate.Zip((error, piece) => {
    if (error)
      failure = String(error);
    else
      pieces.push(piece);
  });
  const sizes = new Map(message.entries.map((entry) => [entry.index, entry.data_size]));
  const plan = zipPlan(message.entries);
  for (const member of plan.members) {
    const file = new fflate.ZipDeflate(member.path, { level: 6 });
    zip.add(file);
    const error = readEntry(member.index, sizes.get(member.index), (piece) => file.push(piece));
    if (error)
      return { ok: false, error };
    file.push(new Uint8Array(0), true);
  }
  zip.end();
  if (failure)
    return { ok: false, error: failure };
  return { ok: true, blob: new Blob(pieces, { type: 'application/zip' }), members: plan.members.length, leftOut: plan.leftOut };
}

function decoded(result) {
  return { status: result.status, output: text.decode(result.output), errors: text.decode(result.errors) };
}

// Whether the file is an IPS, BPS, VCDIFF or BSDIFF40 patch, as the patch engine tells them
// by their first bytes.
function isBinaryPatch(file) {
  const head = new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(0, 16)));
  const bytes = _malloc(16);
  try {
    HEAPU8.set(head, bytes);
    return _web_patch_format(bytes, head.length) !== 0;
  } finally {
    _free(bytes);
  }
}

function patch(message) {
  let script = message.script;
  let imported = null;
  if (isBinaryPatch(script)) {
    if (message.targets.length !== 1)
      return { ok: false, error: script.name + ': a binary patch (IPS, BPS, VCDIFF, BSDIFF40) needs exactly one target, its original' };
    imported = self.trnPatching.importPatch(script, message.targets[0]);
    if (imported.status !== 0)
      return { ok: true, imported: decoded(imported) };
    script = new File([imported.output], script.name.replace(/\.[^.]*$/, '') + '.txt');
  }
  const result = self.trnPatching.checkOrApply(script, message.targets, message.apply, message.skipIdentity);
  const answer = { ok: true, kit: result.kit, placed: result.placed };
  if (result.check)
    answer.check = decoded(result.check);
  if (imported)
    answer.imported = decoded(imported);
  if (result.apply) {
    answer.reverse = decoded(result.reverse);
    answer.apply = decoded(result.apply);
    answer.patched = result.patched.map((p) => ({ name: p.name, path: p.path, blob: new Blob([p.bytes]) }));
    answer.removed = result.removed;
    if (result.undoKit)
      answer.undoKit = new Blob([result.undoKit]);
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
  kitOpen: (message) => self.trnKitView.openKit(message),
  kitCheck: (message) => ({ ok: true, check: decoded(self.trnKitView.checkKit(message)) }),
  kitApply: async (message) => {
    await self.trnKitView.prepareHashers();
    return self.trnKitView.applyKit(message);
  },
};

self.onmessage = async (event) => {
  const message = event.data;
  await ready;
  let answer;
  try {
    answer = await operations[message.op](message);
  } catch (error) {
    // The module throws a bare number for a C++ exception that left it;
    // the page shows sentences only.
    const said = error && error.message ? String(error.message) : '';
    answer = {
      ok: false,
      error: said !== '' && !/^\d+$/.test(said) ? said : 'the page ran out of memory or met a fault it cannot name',
    };
  }
  answer.id = message.id;
  self.postMessage(answer);
};
