// A minimal page for the framework's own tests: exposes the bridge to the
// test driver and reports when it is ready.
import { invoke, listen, getVersion } from './bridge.js';

const received = [];
window.testPage = { invoke, listen, getVersion, received };
listen('test://ping', (event) => received.push(event)).then(() => {
  document.body.dataset.ready = 'true';
});
