// Start-up and failures: the program's module fetched by the page with its progress shown,
// the runtime's start (the start page), and a failure told plainly on the page.
(function (page, shared) {
  'use strict';

  const screen = shared.screen;
  const endPage = shared.endPage;
  const failure = document.getElementById('failure');
  const failureTitle = document.getElementById('failure-title');
  const failureText = document.getElementById('failure-text');
  const loading = document.getElementById('loading');
  const loadingText = document.getElementById('loading-text');
  const loadingProgress = document.getElementById('loading-progress');

  function fail(title, message) {
    page.state = 'failed';
    loading.hidden = true;
    endPage.hidden = true;
    failureTitle.textContent = title;
    failureText.textContent = message;
    failure.hidden = false;
  }
  page.fail = fail;

  function showProgress(received, total) {
    const kilobytes = (bytes) => Math.round(bytes / 1024);
    if (total > 0) {
      loadingProgress.max = total;
      loadingProgress.value = Math.min(received, total);
      loadingText.textContent = 'Loading quorvale… ' + kilobytes(Math.min(received, total)) + ' of '
        + kilobytes(total) + ' kB';
    } else {
      loadingText.textContent = 'Loading quorvale… ' + kilobytes(received) + ' kB';
    }
    page.loadedBytes = received;
  }

  // The module is fetched by the page, so that its progress shows and a failure is told
  // plainly: a missing file, a failed connection, or a file that is not the program's.
  const moduleName = 'quorvale.wasm';
  const moduleUrl = new URL(moduleName, (document.currentScript && document.currentScript.src) || location.href).href;
  async function fetchModule() {
    let response;
    try {
      response = await fetch(moduleUrl);
    } catch (error) {
      if (location.protocol === 'file:') {
        throw new Error('The page was opened from a file: browsers load its module, ' + moduleName + ', only from '
                        + 'a web server. Serve the folder (scripts/serve-web does) and open its address.');
      }
      throw new Error(navigator.onLine === false
        ? 'The program\'s module, ' + moduleName + ', could not be loaded: this device seems to be offline.'
        : 'The program\'s module, ' + moduleName + ', could not be loaded: the connection failed.');
    }
    if (!response.ok) {
      throw new Error('The program\'s module, ' + moduleName + ', could not be loaded: the server answered "'
                      + response.status + (response.statusText ? ' ' + response.statusText : '') + '"'
                      + (response.status === 404 ? ' (the file is missing there).' : '.'));
    }
    const encoded = response.headers.get('Content-Encoding');
    const total = encoded && encoded !== 'identity' ? 0 : Number(response.headers.get('Content-Length')) || 0;
    if (!response.body || !response.body.getReader) {
      return new Uint8Array(await response.arrayBuffer());
    }
    const reader = response.body.getReader();
    const chunks = [];
    let received = 0;
    for (;;) {
      const next = await reader.read();
      if (next.done) {
        break;
      }
      chunks.push(next.value);
      received += next.value.length;
      showProgress(received, total);
    }
    const bytes = new Uint8Array(received);
    let offset = 0;
    for (const chunk of chunks) {
      bytes.set(chunk, offset);
      offset += chunk.length;
    }
    return bytes;
  }

  Module['instantiateWasm'] = function (imports, receive) {
    showProgress(0, 0);
    fetchModule().then((bytes) => WebAssembly.instantiate(bytes, imports).catch(() => {
      throw new Error('The program\'s module, ' + moduleName + ', is damaged or belongs to another version of '
                      + 'the page. Reloading the page usually mends this.');
    })).then((result) => {
      receive(result.instance, result.module);
    }).catch((error) => {
      fail('quorvale could not start.', error.message);
    });
    return {};
  };

  Module['onRuntimeInitialized'] = function () {
    shared.runtimeReady = true;
    loading.hidden = true;
    shared.applyReducedMotion();
    page.state = 'start';
    page.readyAt = performance.now();
    shared.noteSoundUnsupported();
    screen.focus({ preventScroll: true, focusVisible: false });
    if (page.onReady !== null) {
      page.onReady();
    }
  };
  Module['onAbort'] = function (what) {
    fail('quorvale stopped.', 'The program stopped unexpectedly (' + what + '). Reloading the page starts it again.');
  };
})(quorvalePage, quorvalePageShared);
