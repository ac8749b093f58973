// What both pages share: the worker (libtrn and the patch engine compiled
// to WebAssembly, started from the embedded source), a question to it as
// a promise of its answer, and small helpers of the document.
'use strict';

const worker = new Worker(URL.createObjectURL(new Blob([TRN_WORKER_SOURCE], { type: 'text/javascript' })));
const waiting = new Map();
let nextId = 1;

worker.onmessage = (event) => {
  const answer = event.data;
  const resolve = waiting.get(answer.id);
  waiting.delete(answer.id);
  resolve(answer);
};

function ask(op, message) {
  const id = nextId++;
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    worker.postMessage({ ...message, id, op });
  });
}

const $ = (id) => document.getElementById(id);

function element(tag, properties, children) {
  const made = document.createElement(tag);
  Object.assign(made, properties || {});
  for (const child of children || [])
    made.append(child);
  return made;
}

// A download of blob under name, as a link clicked once.
function saveBlob(blob, name) {
  const link = element('a', { href: URL.createObjectURL(blob), download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// A link in list that downloads blob under name.
function downloadItem(list, blob, name, label) {
  const link = element('a', { href: URL.createObjectURL(blob), download: name, textContent: label || name });
  list.append(element('li', {}, [link]));
}
