// The picked package's bytes for libtrn's reads: slices of the File read
// synchronously (FileReaderSync, a worker's own), so a package of any size
// opens without being loaded. Each read costs the browser about a
// millisecond whatever its size, so small reads are served from one block
// read ahead: a large one while the reads come close after each other (the
// heads of small entries), a small one where they jump far (over the data
// of large entries), so that opening reads little more than the heads.
'use strict';

self.trnPackageFile = null;

(() => {
  const LEAST = 16 * 1024;
  const MOST = 256 * 1024;
  const reader = new FileReaderSync();
  let blockStart = 0;
  let block = new Uint8Array(0);

  function readSlice(offset, size) {
    const end = Math.min(offset + size, self.trnPackageFile.size);
    if (end <= offset)
      return new Uint8Array(0);
    return new Uint8Array(reader.readAsArrayBuffer(self.trnPackageFile.slice(offset, end)));
  }

  self.trnForgetPackageBlock = () => {
    blockStart = 0;
    block = new Uint8Array(0);
  };

  // Up to size bytes at offset into the module's memory at pointer: the
  // count, or -1 when the browser cannot read the file (it was moved, say).
  self.trnReadPackage = (offset, pointer, size) => {
    try {
      if (size >= MOST) {
        const bytes = readSlice(offset, size);
        Module.HEAPU8.set(bytes, pointer);
        return bytes.length;
      }
      if (offset < blockStart || offset + size > blockStart + block.length) {
        const close = offset >= blockStart && offset < blockStart + block.length + MOST;
        blockStart = offset;
        block = readSlice(offset, Math.max(close ? MOST : LEAST, size));
      }
      const from = offset - blockStart;
      const bytes = block.subarray(from, Math.min(from + size, block.length));
      Module.HEAPU8.set(bytes, pointer);
      return bytes.length;
    } catch (error) {
      return -1;
    }
  };
})();
