// A key script typed into a session's page, as the browser tests type it.
'use strict';

// The key script's bytes as the keys a participant presses.
function keyName(byte) {
  const named = {13: 'Enter', 8: 'Backspace', 9: 'Tab', 27: 'Escape'};
  return named[byte] || String.fromCharCode(byte);
}

// Resolves once the session has taken `n` keys and awaits the next, or has
// ended: true while it still runs.
async function atKeyWait(page, n) {
  await page.waitForFunction(
      (k) => window.rsvpSession &&
          (!window.rsvpSession.running || window.rsvpSession.page.keyWaits > k),
      {polling: 5, timeout: 0}, n);
  return page.evaluate(() => window.rsvpSession.running);
}

module.exports = {
  atKeyWait,
  keyName
};
