// Debian's chromium (or RSVP_CHROMIUM, a wrapper with more flags) headless
// under puppeteer-core, for the browser tests; keepTimers are the flags that
// keep a page's timers and frames running at full rate when its window is in
// the background, as a session's page must be to be judged.
'use strict';
const puppeteer = require('puppeteer-core');

const keepTimers = [
  '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
  '--disable-backgrounding-occluded-windows'
];

function launchChromium(flags) {
  return puppeteer.launch({
    executablePath: process.env.RSVP_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', ...flags],
  });
}

module.exports = {
  keepTimers,
  launchChromium
};
