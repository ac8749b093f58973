// The digests the module asks for (SHA-256 of make's header and check's
// identity test, CRC-32 of BPS patches), taken by hash-wasm. One hasher of
// each kind serves every digest at once: each keeps its own state, loaded
// before and saved after each step, since make digests two files by turns.
'use strict';

self.trnDigests = (() => {
  const hashers = {};
  const digests = new Map();
  let next = 1;

  async function prepare() {
    hashers[1] = await hashwasm.createSHA256();
    hashers[2] = await hashwasm.createCRC32();
  }

  function open(kind) {
    const hasher = hashers[kind];
    if (!hasher)
      return 0;
    hasher.init();
    const number = next++;
    digests.set(number, { hasher, state: hasher.save() });
    return number;
  }

  function add(number, bytes) {
    const digest = digests.get(number);
    digest.hasher.load(digest.state);
    digest.hasher.update(bytes);
    digest.state = digest.hasher.save();
  }

  function finish(number) {
    const digest = digests.get(number);
    digests.delete(number);
    digest.hasher.load(digest.state);
    return digest.hasher.digest('binary');
  }

  return { prepare, open, add, finish };
})();
