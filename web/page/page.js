// The page: asks the worker (libtrn and patchscript compiled to
// WebAssembly) and shows its answers. Nothing is sent anywhere.
'use strict';

const ROWS_SHOWN = 300;
const PREVIEW_BYTES = 64 * 1024;

function lastComponent(name) {
  const parts = name.split(/[\\/]/).filter((part) => part);
  return parts.length ? parts[parts.length - 1] : 'entry';
}

// ---- the package ----

let opened = null;

function setStatus(text, bad) {
  const status = $('package-status');
  status.textContent = text;
  status.classList.toggle('errors', Boolean(bad));
}

function entryRow(entry) {
  const link = element('a', { href: '#', download: lastComponent(entry.dos_name), textContent: entry.shown_name });
  link.dataset.index = entry.index;
  const preview = element('button', { type: 'button', textContent: 'Preview', className: 'preview' });
  preview.dataset.index = entry.index;
  preview.setAttribute('aria-label', 'Preview ' + entry.shown_name);
  const select = element('input', { type: 'checkbox', className: 'select' });
  select.dataset.index = entry.index;
  select.setAttribute('aria-label', 'Select ' + entry.shown_name);
  return element('tr', {}, [
    element('td', {}, [link]),
    element('td', { textContent: String(entry.data_size) }),
    element('td', { textContent: entry.shown_text2 }),
    element('td', { textContent: entry.shown_text3 }),
    element('td', {}, [preview]),
    element('td', {}, [select]),
  ]);
}

// The first screens of rows at once; the rest are made after the first
// paint and stay hidden until the table is scrolled near them, since laying
// out many thousand rows takes the browser seconds.
function showRows(entries, generation) {
  const body = $('entries').tBodies[0];
  const addRows = (from, to) => {
    const batch = document.createDocumentFragment();
    for (let k = from; k < to; ++k) {
      const row = entryRow(entries[k]);
      row.hidden = k >= ROWS_SHOWN;
      batch.append(row);
    }
    body.append(batch);
  };
  shownRows = Math.min(ROWS_SHOWN, entries.length);
  addRows(0, shownRows);
  const addRest = () => {
    if (generation !== generations)
      return;
    addRows(shownRows, entries.length);
    $('entries').dataset.complete = 'true';
  };
  requestAnimationFrame(() => setTimeout(addRest, 0));
}

let shownRows = 0;

function showMoreRows() {
  const frame = $('table-frame');
  const rows = $('entries').tBodies[0].rows;
  if (shownRows >= rows.length || frame.scrollTop + 2 * frame.clientHeight < frame.scrollHeight)
    return;
  const end = Math.min(shownRows + ROWS_SHOWN, rows.length);
  for (; shownRows < end; ++shownRows)
    rows[shownRows].hidden = false;
}

let generations = 0;

async function openPackage(file) {
  const started = performance.now();
  const generation = ++generations;
  setStatus('Opening ' + file.name + '…');
  $('entries').hidden = true;
  $('entries').dataset.complete = 'false';
  $('entries').tBodies[0].replaceChildren();
  $('package-header').hidden = true;
  $('package-actions').hidden = true;
  $('preview').hidden = true;
  $('zip-notes').textContent = '';
  const answer = await ask('open', { file });
  if (generation !== generations)
    return;
  if (!answer.ok) {
    opened = null;
    setStatus(answer.error, true);
    return;
  }
  opened = { file, header: answer.header, entries: answer.entries };
  $('header-file').textContent = file.name;
  $('header-text1').textContent = answer.header.shown_text1;
  $('header-text2').textContent = answer.header.shown_text2;
  $('header-declared').textContent = String(answer.header.declared_count);
  $('header-count').textContent = String(answer.header.entry_count);
  $('package-header').hidden = false;
  $('package-actions').hidden = false;
  $('entries').hidden = false;
  $('select-all').checked = false;
  setStatus(file.name + ': ' + answer.entries.length + (answer.entries.length === 1 ? ' entry' : ' entries'));
  $('entries').dataset.openedIn = Math.round(answer.milliseconds);
  showRows(answer.entries, generation);
  // How long the first rows took to show, from the pick: for the page's check.
  requestAnimationFrame(() => { $('entries').dataset.shownIn = Math.round(performance.now() - started); });
}

async function entryBlob(index, limit) {
  const entry = opened.entries[index];
  const answer = await ask('entry', { index, size: entry.data_size, limit });
  if (!answer.ok) {
    setStatus(answer.error, true);
    return null;
  }
  return answer.blob;
}

async function downloadEntry(link) {
  const blob = await entryBlob(Number(link.dataset.index));
  if (!blob)
    return;
  link.href = URL.createObjectURL(blob);
  link.click();
}

// Text where the bytes read as DOS text (no NUL, few control bytes);
// else a hex view of the first bytes.
function looksLikeText(bytes) {
  let control = 0;
  for (const byte of bytes) {
    if (byte === 0)
      return false;
    if (byte < 0x20 && byte !== 9 && byte !== 10 && byte !== 13 && byte !== 0x1A)
      ++control;
  }
  return control * 100 <= bytes.length;
}

function hexView(bytes) {
  const lines = [];
  for (let at = 0; at < bytes.length; at += 16) {
    const row = bytes.subarray(at, at + 16);
    const hex = [...row].map((b) => b.toString(16).padStart(2, '0')).join(' ');
    const shown = CP437.decode(row).replace(/[\u0000\t\n\r]/g, '.');
    lines.push(at.toString(16).padStart(8, '0') + '  ' + hex.padEnd(48) + '  ' + shown);
  }
  return lines.join('\n');
}

async function previewEntry(index) {
  const entry = opened.entries[index];
  const blob = await entryBlob(index, PREVIEW_BYTES);
  if (!blob)
    return;
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const cut = entry.data_size > bytes.length ? ' (the first ' + bytes.length + ' of ' + entry.data_size + ' bytes)' : '';
  const text = looksLikeText(bytes);
  $('preview-note').textContent = entry.shown_name + (text ? ': text in code page 437' : ': bytes in hexadecimal') + cut;
  const shown = text ? CP437.decode(bytes.subarray(0, bytes.indexOf(0x1A) >= 0 ? bytes.indexOf(0x1A) : bytes.length)) : hexView(bytes.subarray(0, 4096));
  $('preview-text').textContent = shown;
  $('preview').hidden = false;
  $('preview-text').focus();
}

async function zipOf(entries, name) {
  if (entries.length === 0) {
    setStatus('Select entries first (the boxes at the end of each row).', true);
    return;
  }
  setStatus('Packing ' + entries.length + (entries.length === 1 ? ' entry' : ' entries') + ' into ' + name + '…');
  $('zip-notes').textContent = '';
  const answer = await ask('zip', { entries });
  if (!answer.ok) {
    setStatus(answer.error, true);
    return;
  }
  const files = answer.members + (answer.members === 1 ? ' file' : ' files');
  setStatus(name + ': ' + files + (answer.leftOut.length ? ', ' + answer.leftOut.length + ' left out (below)' : ''));
  $('zip-notes').textContent = answer.leftOut.map((left) => 'Left out of the zip, as extract leaves it out: ' +
    opened.entries[left.index].shown_name + ': ' + left.reason).join('\n');
  saveBlob(answer.blob, name);
}

function zipName() {
  return opened.file.name.replace(/\.[^.]*$/, '') + '.zip';
}

function selectedEntries() {
  return [...document.querySelectorAll('#entries input.select:checked')].map((box) => opened.entries[Number(box.dataset.index)]);
}

$('package').addEventListener('change', () => {
  const file = $('package').files[0];
  if (file)
    openPackage(file);
});

const drop = $('package-section');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  $('package-drop').classList.add('over');
});
drop.addEventListener('dragleave', () => $('package-drop').classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  $('package-drop').classList.remove('over');
  const file = event.dataTransfer.files[0];
  if (file)
    openPackage(file);
});

$('entries').addEventListener('click', (event) => {
  const link = event.target.closest('a[data-index]');
  if (link && link.getAttribute('href') === '#') {
    event.preventDefault();
    downloadEntry(link);
    return;
  }
  const preview = event.target.closest('button.preview');
  if (preview)
    previewEntry(Number(preview.dataset.index));
});

$('table-frame').addEventListener('scroll', showMoreRows);

$('select-all').addEventListener('change', () => {
  for (const box of document.querySelectorAll('#entries input.select'))
    box.checked = $('select-all').checked;
});

$('test-package').addEventListener('click', async () => {
  setStatus('Testing ' + opened.file.name + '…');
  const answer = await ask('test', { entries: opened.entries });
  setStatus(answer.ok ? opened.file.name + ': every entry reads whole' : answer.error, !answer.ok);
});
$('zip-selected').addEventListener('click', () => zipOf(selectedEntries(), zipName()));
$('zip-all').addEventListener('click', () => zipOf(opened.entries, zipName()));

// ---- patching ----

function textBlob(text) {
  return new Blob([text], { type: 'text/plain' });
}

async function runPatch(apply) {
  const script = $('patch-script').files[0];
  const targets = [...$('patch-target').files];
  $('patch-result').textContent = '';
  $('patch-errors').textContent = '';
  $('patch-notes').textContent = '';
  $('patch-downloads').replaceChildren();
  if (!script) {
    $('patch-errors').textContent = 'Pick a patch script first.';
    return;
  }
  const answer = await ask('patch', { script, targets, apply, skipIdentity: $('skip-identity').checked });
  if (!answer.ok) {
    $('patch-errors').textContent = answer.error;
    return;
  }
  const errors = [];
  if (answer.imported && answer.imported.errors)
    errors.push(answer.imported.errors);
  if (!answer.check && !answer.apply) {  // a binary patch that could not be imported
    $('patch-errors').textContent = errors.join('');
    return;
  }
  $('patch-result').textContent = (apply ? answer.apply.output : answer.check.output).replace(/\n$/, '');
  errors.push(apply ? answer.apply.errors : answer.check.errors);
  const unnamed = targets.filter((t) => !answer.placed.some((p) => p.name === t.name));
  for (const target of unnamed)
    errors.push(target.name + ': not named by the script\n');
  $('patch-errors').textContent = errors.join('');
  $('patch-notes').textContent = answer.placed.filter((p) => p.name && p.name.toLowerCase() !== p.path.split(/[\\/]/).pop().toLowerCase())
    .map((p) => p.name + ' is taken for ' + p.path + ', the one target left').join('\n');
  const list = $('patch-downloads');
  if (answer.imported && answer.imported.status === 0)
    downloadItem(list, textBlob(answer.imported.output), script.name.replace(/\.[^.]*$/, '') + '.txt', 'The script of ' + script.name);
  if (!apply)
    return;
  if (answer.kit) {
    // A kit changes every target or none: the files are offered only when
    // it was applied, with the ones it removes named (a page cannot delete
    // a file of the user's folder).
    if (answer.apply.status === 0) {
      for (const patched of answer.patched)
        downloadItem(list, patched.blob, patched.name, patched.name + ' as it is now (' + patched.path + ')');
      const removed = answer.removed.map((r) => r.path + ': the kit removes it; delete ' + r.name + ' from the folder');
      $('patch-notes').textContent = [$('patch-notes').textContent, ...removed].filter((t) => t).join('\n');
    }
    if (answer.undoKit)
      downloadItem(list, answer.undoKit, 'undo-' + script.name, 'The undo kit');
    return;
  }
  if (answer.apply.status === 0 || answer.patched.length) {
    for (const patched of answer.patched)
      downloadItem(list, patched.blob, patched.name, patched.name + ' as it is now');
  }
  if (answer.reverse.status === 0)
    downloadItem(list, textBlob(answer.reverse.output), 'undo-' + script.name.replace(/\.[^.]*$/, '') + '.txt', 'The undo script');
}

$('patch-check').addEventListener('click', () => runPatch(false));
$('patch-apply').addEventListener('click', () => runPatch(true));

// ---- making a script ----

$('make-script').addEventListener('click', async () => {
  const original = $('make-original').files[0];
  const modified = $('make-modified').files[0];
  $('make-errors').textContent = '';
  $('make-downloads').replaceChildren();
  $('make-text').hidden = true;
  if (!original || !modified) {
    $('make-errors').textContent = 'Pick the original and the modified file first.';
    return;
  }
  const answer = await ask('make', { original, modified });
  if (!answer.ok) {
    $('make-errors').textContent = answer.error;
    return;
  }
  const made = answer.make;
  $('make-errors').textContent = made.errors;
  if (made.status !== 0)
    return;
  $('make-text').textContent = made.output.length > 200000 ? made.output.slice(0, 200000) + '\n…' : made.output;
  $('make-text').hidden = false;
  downloadItem($('make-downloads'), textBlob(made.output), original.name.replace(/\.[^.]*$/, '') + '-patch.txt', 'The script');
});
