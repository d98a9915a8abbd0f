// The content script of each http(s) frame; the work is in lib/page.js.
// Its match patterns are its host access: Chromium grants them at install;
// Firefox too (by default), but its user may withdraw them per site, and then
// nothing runs there.
'use strict';
(function () {
    const ext = globalThis.browser || globalThis.chrome;
    // After the extension was updated or removed, this script lives on in
    // open pages and sendMessage throws.
    const send = (msg) => {
        try {
            return Promise.resolve(ext.runtime.sendMessage(msg));
        } catch (e) {
            return Promise.reject(e);
        }
    };
    const agent = globalThis.KeyfortExt.page.createPageAgent(window, send);
    if (!agent.start()) return;
    ext.runtime.onMessage.addListener((msg, sender) => {
        if (sender.id === ext.runtime.id) agent.handleMessage(msg);
        return false;
    });
})();
