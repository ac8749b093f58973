// The picked package's bytes for libtrn's reads: slices of the File read
// synchronously (FileReaderSync, a worker's own), so a package of any size
// opens without being loaded. Small reads (entry heads, one after another)
// are served from one block read ahead.
'use strict';

self.trnPackageFile = null;

(() => {
  const BLOCK = 256 * 1024;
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
      if (size >= BLOCK) {
        const bytes = readSlice(offset, size);
        Module.HEAPU8.set(bytes, pointer);
        return bytes.length;
      }
      if (offset < blockStart || offset + size > blockStart + block.length) {
        blockStart = offset;
        block = readSlice(offset, BLOCK);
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
