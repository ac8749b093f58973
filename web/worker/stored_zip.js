// A zip of files already checked, stored as they are: each member's data
// is the file's own blob, so a zip of a 256 MiB package is put together
// from slices of the picked files, never copied into memory. The CRC-32s
// come from the check's one read of every file. A name whose bytes are
// UTF-8 is marked so; any other is written as its bytes, which zip tools
// read as code page 437, as DOS named the file.
'use strict';

self.trnStoredZip = (() => {
  const LARGEST = 0xFFFFFFFF;

  function dosTimeAndDate(when) {
    const time = (when.getHours() << 11) | (when.getMinutes() << 5) | (when.getSeconds() >> 1);
    const date = ((when.getFullYear() - 1980) << 9) | ((when.getMonth() + 1) << 5) | when.getDate();
    return [time, date];
  }

  function header(size) {
    const bytes = new Uint8Array(size);
    return { bytes, view: new DataView(bytes.buffer) };
  }

  // files: [{ name (as the module gave it), blob, crc32 }].
  return (files) => {
    const [time, date] = dosTimeAndDate(new Date());
    const parts = [];
    const central = [];
    let offset = 0;
    for (const file of files) {
      const name = Uint8Array.from(self.trnTextBytes(file.name));
      const flags = /^[\x00-\x7f]*$/.test(file.name) || /[\udc80-\udcff]/.test(file.name) ? 0 : 0x0800;
      if (file.blob.size >= LARGEST || offset >= LARGEST)
        throw new Error(self.trnDosText(file.name) + ': the zip would pass 4 GiB; apply the kit with patchscript instead');
      const local = header(30);
      local.view.setUint32(0, 0x04034b50, true);
      local.view.setUint16(4, 20, true);
      local.view.setUint16(6, flags, true);
      local.view.setUint16(8, 0, true);
      local.view.setUint16(10, time, true);
      local.view.setUint16(12, date, true);
      local.view.setUint32(14, file.crc32, true);
      local.view.setUint32(18, file.blob.size, true);
      local.view.setUint32(22, file.blob.size, true);
      local.view.setUint16(26, name.length, true);
      local.view.setUint16(28, 0, true);
      parts.push(local.bytes, name, file.blob);
      const entry = header(46);
      entry.view.setUint32(0, 0x02014b50, true);
      entry.view.setUint16(4, 20, true);
      entry.view.setUint16(6, 20, true);
      entry.bytes.set(local.bytes.subarray(6, 30), 8);
      entry.view.setUint32(42, offset, true);
      central.push(entry.bytes, name);
      offset += 30 + name.length + file.blob.size;
    }
    const centralSize = central.reduce((sum, part) => sum + part.length, 0);
    if (offset >= LARGEST || files.length > 0xFFFF)
      throw new Error('the zip would pass 4 GiB or 65535 files; apply the kit with patchscript instead');
    const end = header(22);
    end.view.setUint32(0, 0x06054b50, true);
    end.view.setUint16(8, files.length, true);
    end.view.setUint16(10, files.length, true);
    end.view.setUint32(12, centralSize, true);
    end.view.setUint32(16, offset, true);
    return new Blob([...parts, ...central, end.bytes], { type: 'application/zip' });
  };
})();
