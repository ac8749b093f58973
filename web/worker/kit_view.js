// The fix-kit page's questions: the kit's builds, check of a picked game
// folder, and the folder as the kit leaves it. The picked files and the
// kit are mounted read-only (WORKERFS), so nothing is read before the
// module asks for it; a changed file is put together from slices of them
// and the module's bytes, and is checked against the identity the kit
// records before it is offered.
'use strict';

self.trnKitView = (() => {
  const KIT_FOLDER = '/kit';
  const HASH_CHUNK = 4 * 1024 * 1024;
  let kitPath = null;
  let kitName = null;
  let games = 0;
  let sha256 = null;
  let crc32 = null;

  // The kit, under the name the page gives it, which check's lines use.
  function openKit(message) {
    kitName = message.name;
    if (kitPath === null) {
      FS.mkdir(KIT_FOLDER);
      FS.mount(WORKERFS, { blobs: [{ name: kitName, data: message.kit }] }, KIT_FOLDER);
      kitPath = KIT_FOLDER + '/' + kitName;
    }
    const builds = JSON.parse(ccall('web_kit_builds', 'string', ['string'], [kitPath]));
    if (builds.error)
      return { ok: false, error: kitName + ': ' + builds.error };
    return { ok: true, several: builds.several, builds: builds.builds };
  }

  // The picked folder at a fresh mount point, the current folder while
  // work runs: each file at its path below the folder picked.
  function withGame(files, work) {
    const folder = '/game' + ++games;
    FS.mkdir(folder);
    FS.mount(WORKERFS, { blobs: files.map((picked) => ({ name: picked.path, data: picked.file })) }, folder);
    FS.chdir(folder);
    try {
      return work();
    } finally {
      FS.chdir('/');
      FS.unmount(folder);
      FS.rmdir(folder);
    }
  }

  // The current folder is the picked one, mounted read-only: the
  // operations write their output and errors in /tmp.
  const run = (operation, types, values) => self.trnPatching.run(operation, types, values, '/tmp');

  // patchscript check -C FOLDER KIT, word for word: { status, output,
  // errors }, as bytes.
  function checkKit(message) {
    return withGame(message.files, () => run('web_check_or_apply', ['string', 'number', 'number'], [kitPath, 0, 0]));
  }

  // The bytes of a piece of the plan: a slice of a mounted file, a copy
  // of the module's bytes, or zeros.
  function pieceBlob([kind, where, offset, length]) {
    if (kind === 0) {
      const node = FS.getStream(where).node;
      return node.contents.slice(offset, offset + length);
    }
    if (kind === 1)
      return HEAPU8.slice(offset, offset + length);
    return new Uint8Array(length);
  }

  async function prepareHashers() {
    if (!sha256) {
      sha256 = await hashwasm.createSHA256();
      crc32 = await hashwasm.createCRC32();
    }
  }

  // Size, SHA-256 and CRC-32 of a blob, read a piece at a time.
  function digestsOf(blob) {
    sha256.init();
    crc32.init();
    const reader = new FileReaderSync();
    for (let at = 0; at < blob.size; at += HASH_CHUNK) {
      const bytes = new Uint8Array(reader.readAsArrayBuffer(blob.slice(at, at + HASH_CHUNK)));
      sha256.update(bytes);
      crc32.update(bytes);
    }
    return { size: blob.size, sha256: sha256.digest('hex'), crc32: parseInt(crc32.digest('hex'), 16) };
  }

  // The folder as the kit leaves it: each changed or made file as a blob
  // checked against the kit's record, the files it removes, and the undo
  // kit; or the lines of a check that refused, and nothing.
  function applyKit(message) {
    const view = withGame(message.files, () => {
      const planned = JSON.parse(ccall('web_kit_view', 'string', ['string', 'string'], [kitPath, kitName]));
      try {
        for (const file of planned.files) {
          if (file.present)
            file.blob = new Blob(file.pieces.map(pieceBlob));
          delete file.pieces;
        }
        return planned;
      } finally {
        _web_kit_view_done();
      }
    });
    if (view.status !== 0)
      return { ok: true, refused: true, status: view.status, lines: view.lines };
    const written = [];
    const removed = [];
    const problems = [];
    for (const file of view.files) {
      const path = self.trnDosText(file.path);
      if (!file.present) {
        removed.push(path);
        continue;
      }
      // Read now, a file that changed since it was picked fails here, not
      // in the player's download.
      let digests;
      try {
        digests = digestsOf(file.blob);
      } catch (error) {
        problems.push(path + ': cannot be read: ' + (error && error.message ? error.message : error) + '; pick the folder again');
        continue;
      }
      if (!file.after)
        problems.push(path + ': the kit records no identity for the result, so it cannot be checked');
      else if (digests.size !== file.after.size || digests.sha256 !== file.after.sha256)
        problems.push(path + ': the result is ' + digests.size + ' bytes, SHA-256 ' + digests.sha256 +
          ', not the file the kit records (' + file.after.size + ' bytes, SHA-256 ' + file.after.sha256 +
          '): the folder differs from the build beyond what the kit changes; patchscript apply can apply it there');
      else
        written.push({ path, name: file.path, blob: file.blob, crc32: digests.crc32 });
    }
    if (problems.length)
      return { ok: true, refused: true, status: 1, lines: problems };
    const undo = runUndo();
    if (undo.status !== 0)
      return { ok: false, error: new TextDecoder().decode(undo.errors.length ? undo.errors : undo.output).trim() };
    const answer = { ok: true, lines: view.lines, files: written.map(({ path, blob }) => ({ path, blob })), removed, undoKit: undo.kit };
    if (message.zip && written.length)
      answer.zip = self.trnStoredZip(written);
    return answer;
  }

  // reverse --kit UNDO KIT, from the kit alone.
  function runUndo() {
    const result = run('web_reverse_kit', ['string', 'string'], [kitPath, '/tmp/.undo.kit']);
    if (result.status === 0) {
      result.kit = new Blob([FS.readFile('/tmp/.undo.kit')]);
      FS.unlink('/tmp/.undo.kit');
    }
    return result;
  }

  return { openKit, checkKit, applyKit, prepareHashers };
})();
