// The background: one native port to Keyfort, and the routing between it and
// the content scripts. Chromium runs this file as the service worker and
// loads the shared code here; Firefox lists that code before it.
'use strict';
if (typeof globalThis.KeyfortExt === 'undefined' && typeof importScripts === 'function') {
    importScripts('lib/router.js');
}

(function () {
    const ext = globalThis.browser || globalThis.chrome;
    const router = new globalThis.KeyfortExt.router.Router({
        connectNative: (name) => {
            const port = ext.runtime.connectNative(name);
            // Why the port closed (e.g. no host installed): Firefox puts it on
            // the port, Chromium in lastError, which must be read to be handled.
            port.onDisconnect.addListener((p) => {
                const error = (p && p.error) || ext.runtime.lastError;
                if (error) console.warn(`Keyfort: the native host closed: ${error.message}`);
            });
            return port;
        },
        sendToFrame: (tabId, frameId, documentId, msg) =>
            Promise.resolve(ext.tabs.sendMessage(tabId, msg, documentId ? { frameId, documentId } : { frameId })),
        sendToAllTabs: async (msg) => {
            const tabs = await ext.tabs.query({});
            await Promise.all(tabs.map((tab) => Promise.resolve(ext.tabs.sendMessage(tab.id, msg)).catch(() => {})));
        },
        setTimeout: (fn, ms) => setTimeout(fn, ms),
        clearTimeout: (handle) => clearTimeout(handle),
        log: (text) => console.warn(`Keyfort: ${text}`),
    });

    ext.runtime.onMessage.addListener((msg, sender, sendResponse) => {
        if (sender.id !== ext.runtime.id) return false;
        const reply = router.fromContent(msg, sender);
        if (reply !== undefined) sendResponse(reply);
        return false;
    });
    // Listening for start-up makes the browser start this script with itself.
    ext.runtime.onStartup.addListener(() => {});
    ext.runtime.onInstalled.addListener(() => {});
    router.start();
})();
