// The page of one fix kit: the kit and its readme are inside this file;
// the worker (page_common.js) checks the folder the player picks and puts
// the fixed files together. Nothing is sent anywhere.
'use strict';

function bytesOfBase64(text) {
  const plain = atob(text.replace(/\s+/g, ''));
  const bytes = new Uint8Array(plain.length);
  for (let k = 0; k < plain.length; ++k)
    bytes[k] = plain.charCodeAt(k);
  return bytes;
}

// A readme as its author wrote it: UTF-8 where it is that, else code page
// 437, as DOS showed it.
function readmeText(bytes) {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch (error) {
    return CP437.decode(bytes);
  }
}

const kitName = $('kit-name').textContent;
const kitStem = kitName.replace(/\.[^.]*$/, '') || 'fix';
let kitReady = null;
let picked = [];

function kitUnreadable(error) {
  $('kit-status').textContent = error;
  $('game').disabled = true;
}

async function openKit() {
  let kit;
  try {
    kit = new Blob([bytesOfBase64($('kit-data').textContent)]);
    const readme = bytesOfBase64($('readme-data').textContent);
    if (readme.length) {
      $('readme').textContent = readmeText(readme);
      $('readme-section').hidden = false;
    }
  } catch (error) {
    kitUnreadable(kitName + ': the kit inside this page is damaged: ' + error.message);
    return false;
  }
  const answer = await ask('kitOpen', { kit, name: kitName });
  if (!answer.ok) {
    kitUnreadable(answer.error);
    return false;
  }
  const list = $('builds');
  if (!answer.several) {
    list.append(element('li', { textContent: 'One build: the fix names ' + answer.builds[0].targets + ' file(s) of it' }));
  } else {
    answer.builds.forEach((build, k) => list.append(element('li', {
      textContent: 'build ' + (k + 1) + ' of ' + answer.builds.length + ': ' + build.label + ' (' + build.targets + ' file(s))',
    })));
  }
  return true;
}

function clearApplied() {
  $('apply-status').textContent = '';
  $('apply-errors').textContent = '';
  $('downloads').replaceChildren();
  $('remove').textContent = '';
  $('remove-section').hidden = true;
}

// The picked folder's files, each at its path below the folder picked.
function filesOfInput(input) {
  return [...input.files].map((file) => ({ path: file.webkitRelativePath.split('/').slice(1).join('/') || file.name, file }))
    .filter((picked) => picked.path);
}

async function checkFolder(files) {
  $('build').textContent = '';
  $('result').textContent = '';
  $('check-errors').textContent = '';
  $('apply').disabled = true;
  $('apply-in-place').disabled = true;
  clearApplied();
  if (!(await kitReady))
    return false;
  if (!files.length) {
    $('check-errors').textContent = 'The folder picked holds no file.';
    return false;
  }
  $('build').textContent = 'Checking ' + files.length + ' file(s)…';
  const answer = await ask('kitCheck', { files });
  if (!answer.ok) {
    $('build').textContent = '';
    $('check-errors').textContent = answer.error;
    return false;
  }
  const lines = answer.check.output.replace(/\n$/, '').split('\n');
  const named = lines.length && /^build \d+ of \d+: /.test(lines[0]);
  const fits = answer.check.status === 0;
  $('build').textContent = !named ? (fits ? 'This folder is the game the kit fixes.' : '') : fits ? 'This folder is ' + lines[0]
    : 'This folder is no build of the kit as it is; the check follows ' + lines[0].replace(/ \(the nearest: .*\)$/, ', the nearest');
  $('result').textContent = lines.join('\n');
  $('check-errors').textContent = answer.check.errors + (fits ? '' : 'Nothing is offered for this folder: it is not a build the kit fixes as it is.');
  $('apply').disabled = !fits;
  $('apply-in-place').disabled = false;
  return fits;
}

$('game').addEventListener('change', async () => {
  picked = filesOfInput($('game'));
  await checkFolder(picked);
});

function showRefusal(answer) {
  $('apply-errors').textContent = answer.ok ? answer.lines.join('\n') + '\nNothing is offered.' : answer.error;
}

function showRemovals(removed) {
  if (!removed.length)
    return;
  $('remove').textContent = removed.join('\n');
  $('remove-section').hidden = false;
}

$('apply').addEventListener('click', async () => {
  clearApplied();
  $('apply').disabled = true;
  $('apply-status').textContent = 'Putting the fixed files together and checking each…';
  const answer = await ask('kitApply', { files: picked, zip: true });
  $('apply').disabled = false;
  $('apply-status').textContent = '';
  if (!answer.ok || answer.refused) {
    showRefusal(answer);
    return;
  }
  if (answer.zip)
    downloadItem($('downloads'), answer.zip, kitStem + '-fixed-files.zip', 'The changed and new files (' + answer.files.length + '), as one zip');
  downloadItem($('downloads'), answer.undoKit, 'undo-' + kitName, 'The undo kit');
  showRemovals(answer.removed);
  $('apply-status').textContent = 'Every file offered is the one the kit records. Unpack the zip over the game folder' +
    (answer.removed.length ? ' and delete the ' + answer.removed.length + ' file(s) below.' : '.');
});

// ---- in place, where the browser lets the page write into a folder ----

async function filesOfFolder(folder, prefix, into) {
  for await (const [name, handle] of folder.entries()) {
    const path = prefix ? prefix + '/' + name : name;
    if (handle.kind === 'directory')
      await filesOfFolder(handle, path, into);
    else
      into.push({ path, file: await handle.getFile() });
  }
  return into;
}

async function handleOf(folder, path, create) {
  const parts = path.split('/');
  let here = folder;
  for (const part of parts.slice(0, -1))
    here = await here.getDirectoryHandle(part, { create });
  return { parent: here, name: parts[parts.length - 1] };
}

if (typeof window.showDirectoryPicker === 'function') {
  $('apply-in-place').hidden = false;
  $('apply-in-place').disabled = false;
  $('apply-in-place').addEventListener('click', async () => {
    clearApplied();
    let folder;
    try {
      folder = await window.showDirectoryPicker({ mode: 'readwrite' });
    } catch (error) {
      return;  // the player closed the picker
    }
    const files = await filesOfFolder(folder, '', []);
    if (!(await checkFolder(files)))
      return;
    $('apply-status').textContent = 'Putting the fixed files together and checking each…';
    const answer = await ask('kitApply', { files, zip: false });
    $('apply-status').textContent = '';
    if (!answer.ok || answer.refused) {
      showRefusal(answer);
      return;
    }
    // The way back first, before any file changes.
    saveBlob(answer.undoKit, 'undo-' + kitName);
    downloadItem($('downloads'), answer.undoKit, 'undo-' + kitName, 'The undo kit');
    const done = [];
    try {
      for (const file of answer.files) {
        const { parent, name } = await handleOf(folder, file.path, true);
        const writable = await (await parent.getFileHandle(name, { create: true })).createWritable();
        // The browser writes beside the file and puts it in place on close:
        // each file is replaced whole, or stays as it was.
        await writable.write(file.blob);
        await writable.close();
        done.push(file.path + ': written');
      }
      for (const path of answer.removed) {
        const { parent, name } = await handleOf(folder, path, false);
        await parent.removeEntry(name);
        done.push(path + ': removed');
      }
    } catch (error) {
      $('apply-errors').textContent = 'Stopped: ' + (error && error.message ? error.message : error) +
        '. The files above were changed; the undo kit puts them back.';
    }
    $('result').textContent = done.join('\n');
    if (done.length === answer.files.length + answer.removed.length)
      $('apply-status').textContent = 'The fix is applied in the folder, each file checked before it was written.';
  });
}

kitReady = openKit();
