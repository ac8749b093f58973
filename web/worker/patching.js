// The patch engine's operations on files the user picked: each run gets a fresh
// folder in the module's memory, the script and the targets are written
// there under the paths the script names, and the verb's output and errors
// are read back as the program would have printed them.
'use strict';

self.trnPatching = (() => {
  let runs = 0;

  function runFolder() {
    const folder = '/runs/' + ++runs;
    FS.mkdirTree(folder);
    FS.chdir(folder);
    return folder;
  }

  function removeTree(path) {
    for (const name of FS.readdir(path)) {
      if (name === '.' || name === '..')
        continue;
      const child = path + '/' + name;
      if (FS.isDir(FS.stat(child).mode))
        removeTree(child);
      else
        FS.unlink(child);
    }
    FS.rmdir(path);
  }

  function finishRun(folder) {
    FS.chdir('/');
    removeTree(folder);
  }

  // The components of a path a script names, "\" and "/" alike; null for
  // one that cannot be placed (a drive letter, "..").
  function componentsOf(path) {
    if (/^[A-Za-z]:/.test(path))
      return null;
    const components = path.split(/[\\/]+/).filter((part) => part !== '' && part !== '.');
    if (components.length === 0 || components.includes('..'))
      return null;
    return components;
  }

  function baseName(path) {
    const components = path.split(/[\\/]+/);
    return components[components.length - 1];
  }

  // One of the module's operations (web_patch.cpp), its output and errors
  // written to files in folder (the current one unless given) and read
  // back: { status, output, errors }, as bytes.
  function run(operation, types, values, folder = '.') {
    const output = folder + '/.output';
    const errors = folder + '/.errors';
    const status = ccall(operation, 'number', [...types, 'string', 'string'], [...values, output, errors]);
    const read = (path) => FS.analyzePath(path).exists ? FS.readFile(path) : new Uint8Array(0);
    return { status, output: read(output), errors: read(errors) };
  }

  // Places the picked targets where the script's FILE lines look for them,
  // matched by file name, any letter case (or the one file picked for the
  // one target left): [{ path, file, where }], and
  // the script's name, moved aside where a target's path begins with it.
  function placeTargets(scriptName, targets) {
    const wanted = ccall('web_script_targets', 'string', ['string'], [scriptName]).split('\n').filter((p) => p);
    const clash = wanted.some((path) => (componentsOf(path) || [''])[0].toLowerCase() === scriptName.toLowerCase());
    if (clash) {
      FS.rename(scriptName, '.script');
      scriptName = '.script';
    }
    const paths = [...new Set(wanted)];
    const matches = new Map(paths.map((path) =>
      [path, targets.find((t) => t.name.toLowerCase() === baseName(path).toLowerCase())]));
    // One target left unnamed and one picked file left over: that file is
    // the target (a browser's download renames "GAME.EXE" to "GAME (1).EXE").
    const unmatched = paths.filter((path) => !matches.get(path));
    const leftOver = targets.filter((t) => ![...matches.values()].includes(t));
    if (unmatched.length === 1 && leftOver.length === 1)
      matches.set(unmatched[0], leftOver[0]);
    const placed = [];
    for (const path of paths) {
      const file = matches.get(path);
      const components = componentsOf(path);
      if (!file || !components) {
        placed.push({ path, file: null });
        continue;
      }
      const folder = components.slice(0, -1).join('/');
      if (folder)
        FS.mkdirTree(folder);
      FS.writeFile(components.join('/'), readPicked(file));
      placed.push({ path, file, where: components.join('/') });
    }
    return { placed, scriptName };
  }

  // A picked file's own name, as the program would be given it; a name that
  // could not be a plain file here is replaced.
  function pickedFileName(name) {
    const plain = String(name || '').replace(/[\\/]/g, '_');
    return plain && plain !== '.' && plain !== '..' && !plain.startsWith('.') ? plain : '.script';
  }

  function writtenScript(script) {
    const name = pickedFileName(script.name);
    writePicked(name, script);
    return name;
  }

  // The page holds scripts and targets in memory: a file larger than this
  // is refused with a message rather than left to exhaust the tab.
  const LARGEST_FILE = 256 * 1024 * 1024;

  function readPicked(file) {
    if (file.size > LARGEST_FILE)
      throw new Error(file.name + ': ' + file.size + ' bytes is more than the page holds in memory (256 MiB); ' +
        'patchscript on the command line works on files of any size');
    return new Uint8Array(new FileReaderSync().readAsArrayBuffer(file));
  }

  function writePicked(name, file) {
    FS.writeFile(name, readPicked(file));
  }

  // check; or, with apply set, the undo script (reverse before the change),
  // apply (which checks every target itself first) and the patched targets.
  // A fix kit the same way: its undo is a kit, its targets may be made or
  // removed, and apply changes every one or none.
  function checkOrApply(script, targets, apply, skipIdentity) {
    const folder = runFolder();
    try {
      // Under its own name, which reverse writes in its first line.
      const { placed, scriptName } = placeTargets(writtenScript(script), targets);
      const kit = ccall('web_is_fix_kit', 'number', ['string'], [scriptName]) === 1;
      const skip = skipIdentity ? 1 : 0;
      const result = { kit, placed: placed.map(({ path, file }) => ({ path, name: file ? file.name : null })) };
      const checkOrApplyAs = (applying) => run('web_check_or_apply', ['string', 'number', 'number'], [scriptName, skip, applying]);
      if (!apply) {
        result.check = checkOrApplyAs(0);
        return result;
      }
      if (kit) {
        result.reverse = run('web_reverse_kit', ['string', 'string'], [scriptName, '.undo.kit']);
        result.undoKit = result.reverse.status === 0 ? FS.readFile('.undo.kit') : null;
      } else {
        result.reverse = run('web_reverse', ['string'], [scriptName]);
      }
      result.apply = checkOrApplyAs(1);
      result.patched = [];
      result.removed = [];
      for (const p of placed) {
        const components = componentsOf(p.path);
        const where = p.where || (components && components.join('/'));
        const there = where && FS.analyzePath(where).exists;
        if (there)
          result.patched.push({ name: p.file ? p.file.name : baseName(p.path), path: p.path, bytes: FS.readFile(where) });
        else if (p.file)
          result.removed.push({ name: p.file.name, path: p.path });
      }
      return result;
    } finally {
      finishRun(folder);
    }
  }

  // make ORIGINAL MODIFIED, its FILE line naming the original's file name;
  // the two files in folders whose names read well in an error.
  function make(original, modified) {
    const folder = runFolder();
    try {
      const originalPath = 'original/' + pickedFileName(original.name);
      const modifiedPath = 'modified/' + pickedFileName(modified.name);
      FS.mkdir('original');
      FS.mkdir('modified');
      writePicked(originalPath, original);
      writePicked(modifiedPath, modified);
      return run('web_make_or_import', ['string', 'string', 'string', 'number'], [original.name, originalPath, modifiedPath, 0]);
    } finally {
      finishRun(folder);
    }
  }

  // import PATCH ORIGINAL: the script of a binary patch, the FILE line
  // naming the original's file name.
  function importPatch(patch, original) {
    const folder = runFolder();
    try {
      const patchPath = pickedFileName(patch.name) === 'original' ? '.patch' : pickedFileName(patch.name);
      const originalPath = 'original/' + pickedFileName(original.name);
      FS.mkdir('original');
      writePicked(patchPath, patch);
      writePicked(originalPath, original);
      return run('web_make_or_import', ['string', 'string', 'string', 'number'], [original.name, patchPath, originalPath, 1]);
    } finally {
      finishRun(folder);
    }
  }

  return { checkOrApply, make, importPatch, run };
})();
