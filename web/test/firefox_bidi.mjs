// Firefox, headless, driven through WebDriver BiDi (which Firefox speaks
// itself: no driver of its own is needed): start it on a fresh profile,
// open a page, evaluate expressions in it, end it.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export async function startFirefox(executable, WebSocket) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'trn-firefox-'));
  // No first-run pages, no updates, nothing fetched on its own.
  fs.writeFileSync(path.join(profile, 'user.js'), [
    'user_pref("browser.shell.checkDefaultBrowser", false);',
    'user_pref("browser.startup.homepage_override.mstone", "ignore");',
    'user_pref("app.update.enabled", false);',
    'user_pref("datareporting.policy.dataSubmissionEnabled", false);',
    'user_pref("network.captive-portal-service.enabled", false);',
    'user_pref("browser.safebrowsing.update.enabled", false);',
  ].join('\n') + '\n');
  const child = spawn(executable, ['--headless', '--no-remote', '--profile', profile, '--remote-debugging-port', '0'],
    { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, HOME: profile } });
  const address = await new Promise((resolve, reject) => {
    let said = '';
    const look = (data) => {
      said += data;
      const found = said.match(/WebDriver BiDi listening on (ws:\/\/\S+)/);
      if (found)
        resolve(found[1]);
    };
    child.stdout.on('data', look);
    child.stderr.on('data', look);
    child.on('exit', () => reject(new Error('Firefox ended before it listened: ' + said)));
  });
  const socket = new WebSocket(address + '/session');
  await new Promise((resolve, reject) => { socket.on('open', resolve); socket.on('error', reject); });
  let last = 0;
  const pending = new Map();
  socket.on('message', (data) => {
    const message = JSON.parse(String(data));
    if (message.id !== undefined && pending.has(message.id)) {
      pending.get(message.id)(message);
      pending.delete(message.id);
    }
  });
  const send = (method, params) => new Promise((resolve, reject) => {
    const id = ++last;
    pending.set(id, (answer) => (answer.type === 'error' ? reject(new Error(method + ': ' + answer.message)) : resolve(answer.result)));
    socket.send(JSON.stringify({ id, method, params }));
  });
  await send('session.new', { capabilities: {} });
  const context = (await send('browsingContext.getTree', {})).contexts[0].context;
  return {
    open: (url) => send('browsingContext.navigate', { context, url, wait: 'complete' }),
    // The value of an expression (a promise awaited), as JSON.
    async evaluate(expression) {
      const result = await send('script.evaluate', {
        expression: 'Promise.resolve(' + expression + ').then((value) => JSON.stringify(value))', target: { context }, awaitPromise: true,
      });
      if (result.type !== 'success')
        throw new Error('in Firefox: ' + JSON.stringify(result.exceptionDetails && result.exceptionDetails.text));
      return result.result.value === undefined ? undefined : JSON.parse(result.result.value);
    },
    async waitFor(expression, seconds = 30) {
      for (let k = 0; k < seconds * 10; ++k) {
        if (await this.evaluate('!!(' + expression + ')'))
          return;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      throw new Error('Firefox: waited in vain for ' + expression);
    },
    async close() {
      socket.close();
      child.kill();
      await new Promise((resolve) => child.on('exit', resolve));
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}
