// The background's work: the native port to Keyfort's host, Keyfort's state
// flags, and the routing of each answer to exactly the frame that asked.
//
// The browser is reached only through `api`, so the tests can drive it:
//   connectNative(name) -> port { postMessage, disconnect, onMessage, onDisconnect }
//   sendToFrame(tabId, frameId, documentId|undefined, msg) -> Promise
//   sendToAllTabs(msg) -> Promise
//   setTimeout(fn, ms) -> handle, clearTimeout(handle)
//   log(text)
(function (root) {
    'use strict';
    const ns = (root.KeyfortExt = root.KeyfortExt || {});

    const HOST_NAME = 'org.tessarin.keyfort';
    // Keyfort may ask its user before it answers (up to 120 s).
    const ANSWER_TIMEOUT_MS = 125000;
    const FILL_DONE_TIMEOUT_MS = 120000;
    const RECONNECT_MS = [1000, 2000, 4000, 8000, 15000, 30000];
    // A double click may be what woke the background: the host and Keyfort
    // tell their state within this time.
    const FIRST_STATE_MS = 3000;
    // A message to the host must fit into its 64 KiB frame.
    const MAX_LEARNED_FIELDS = 64;
    const MAX_TITLE = 1000;
    const MAX_FRAME_BYTES = 60000;

    function isWebUrl(url) {
        return typeof url === 'string' && /^https?:\/\//i.test(url);
    }

    class Router {
        constructor(api) {
            this.api = api;
            this.port = null;
            this.armed = false;
            this.learning = false;
            this.nextId = 1;
            this.pending = new Map(); // id -> { tabId, frameId, documentId, req, timer }
            this.answered = new Map(); // id -> { tabId, frameId, timer }: fills awaiting fill-done
            this.retry = 0;
            this.retryTimer = null;
            this.stateKnown = false; // Keyfort's flags (or its absence) heard on this port
            this.beforeState = []; // fill requests that came before that: [msg, sender, from, topUrl]
            this.beforeStateTimer = null;
        }

        start() {
            this.connect();
        }

        connect() {
            this.retryTimer = null;
            let port;
            try {
                port = this.api.connectNative(HOST_NAME);
            } catch (e) {
                this.api.log(`cannot start the native host: ${e && e.message}`);
                this.scheduleReconnect();
                return;
            }
            this.port = port;
            this.stateKnown = false;
            port.onMessage.addListener((msg) => {
                if (this.port === port) this.fromHost(msg);
            });
            port.onDisconnect.addListener(() => {
                if (this.port === port) this.disconnected();
            });
        }

        scheduleReconnect() {
            if (this.retryTimer !== null) return;
            const ms = RECONNECT_MS[Math.min(this.retry, RECONNECT_MS.length - 1)];
            this.retry++;
            this.retryTimer = this.api.setTimeout(() => this.connect(), ms);
        }

        disconnected() {
            this.port = null;
            this.keyfortGone();
            this.scheduleReconnect();
        }

        // Keyfort is not there: no state, and no answer will come for what it was asked.
        keyfortGone() {
            this.setState(false, false);
            this.heardState();
            for (const [id, p] of this.pending) {
                this.api.clearTimeout(p.timer);
                this.tellFrame(p, { type: 'no-fill', id, req: p.req, reason: 'unavailable' });
            }
            this.pending.clear();
            for (const a of this.answered.values()) this.api.clearTimeout(a.timer);
            this.answered.clear();
        }

        setState(armed, learning) {
            this.armed = armed;
            if (learning !== this.learning) {
                this.learning = learning;
                this.api.sendToAllTabs({ type: 'learning', learning }).catch(() => {});
            }
        }

        post(msg) {
            if (!this.port) return false;
            try {
                this.port.postMessage(msg);
                return true;
            } catch (e) {
                this.api.log(`cannot write to the native host: ${e && e.message}`);
                return false;
            }
        }

        tellFrame(target, msg) {
            this.api.sendToFrame(target.tabId, target.frameId, target.documentId, msg).catch(() => {});
        }

        fromHost(msg) {
            if (!msg || typeof msg !== 'object' || typeof msg.type !== 'string') return;
            this.retry = 0; // the host runs: start the backoff afresh next time
            switch (msg.type) {
            case 'state':
                this.setState(msg.armed === true, msg.learning === true);
                this.heardState();
                break;
            case 'status':
                if (msg.keyfort === false) this.keyfortGone();
                break;
            case 'fill':
            case 'no-fill':
                this.answer(msg);
                break;
            case 'error':
                this.api.log(`native host: ${String(msg.error)}`);
                break;
            default:
                break;
            }
        }

        // Keyfort's answer goes to the frame that asked and to no other.
        answer(msg) {
            const p = this.pending.get(msg.id);
            if (!p) return;
            this.pending.delete(msg.id);
            this.api.clearTimeout(p.timer);
            if (msg.type === 'fill') {
                const timer = this.api.setTimeout(() => this.answered.delete(msg.id), FILL_DONE_TIMEOUT_MS);
                this.answered.set(msg.id, { tabId: p.tabId, frameId: p.frameId, timer });
                this.tellFrame(p, { type: 'fill', id: msg.id, req: p.req, steps: msg.steps });
            } else {
                this.tellFrame(p, { type: 'no-fill', id: msg.id, req: p.req, reason: String(msg.reason) });
            }
        }

        // A message of a content script. `sender` is the browser's own record
        // of who sent it; the addresses come from there and nowhere else.
        // Returns the reply for the sender, or undefined.
        fromContent(msg, sender) {
            if (!msg || typeof msg !== 'object') return undefined;
            const tab = sender && sender.tab;
            if (!tab || typeof tab.id !== 'number' || tab.id < 0 || typeof sender.frameId !== 'number') return undefined;
            if (!isWebUrl(sender.url)) return undefined;
            const from = { tabId: tab.id, frameId: sender.frameId, documentId: sender.documentId };
            // Without the tabs permission a frame's tab may carry no address;
            // the top frame's own is the tab's.
            const topUrl = isWebUrl(tab.url) ? tab.url : sender.frameId === 0 ? sender.url : undefined;
            switch (msg.type) {
            case 'get-learning':
                return { learning: this.learning };
            case 'fill-request':
                this.fillRequest(msg, sender, from, topUrl);
                return undefined;
            case 'fill-done':
                this.fillDone(msg, from);
                return undefined;
            case 'learned-form':
                this.learnedForm(msg, sender, topUrl);
                return undefined;
            default:
                return undefined;
            }
        }

        heardState() {
            if (this.port) this.stateKnown = true;
            if (this.beforeStateTimer !== null) this.api.clearTimeout(this.beforeStateTimer);
            this.beforeStateTimer = null;
            const waiting = this.beforeState;
            this.beforeState = [];
            for (const args of waiting) this.fillRequest(...args);
        }

        fillRequest(msg, sender, from, topUrl) {
            if (typeof msg.req !== 'string' || !/^[0-9a-f]{32}$/.test(msg.req)) return;
            if (this.port && !this.stateKnown) {
                this.beforeState.push([msg, sender, from, topUrl]);
                if (this.beforeStateTimer === null) {
                    this.beforeStateTimer = this.api.setTimeout(() => {
                        this.beforeStateTimer = null;
                        const waiting = this.beforeState;
                        this.beforeState = [];
                        for (const [m, , f] of waiting) this.tellFrame(f, { type: 'no-fill', req: m.req, reason: 'not-armed' });
                    }, FIRST_STATE_MS);
                }
                return;
            }
            const refuse = (reason) => this.tellFrame(from, { type: 'no-fill', req: msg.req, reason });
            if (!this.armed || !this.port) return refuse('not-armed');
            if (!topUrl) {
                this.api.log('a frame asked for a fill, but its tab\'s address is unknown');
                return refuse('site');
            }
            const id = this.nextId++;
            const sent = this.post({
                type: 'fill-request', id, frameUrl: sender.url, topUrl, incognito: sender.tab.incognito === true,
            });
            if (!sent) return refuse('unavailable');
            const timer = this.api.setTimeout(() => {
                if (!this.pending.delete(id)) return;
                this.tellFrame(from, { type: 'no-fill', id, req: msg.req, reason: 'timeout' });
            }, ANSWER_TIMEOUT_MS);
            this.pending.set(id, { ...from, req: msg.req, timer });
            return undefined;
        }

        fillDone(msg, from) {
            const a = this.answered.get(msg.id);
            if (!a || a.tabId !== from.tabId || a.frameId !== from.frameId) return;
            this.answered.delete(msg.id);
            this.api.clearTimeout(a.timer);
            const filled = Number.isInteger(msg.filled) && msg.filled >= 0 ? msg.filled : 0;
            this.post({ type: 'fill-done', id: msg.id, filled });
        }

        learnedForm(msg, sender, topUrl) {
            if (!this.learning || !topUrl || !Array.isArray(msg.fields)) return;
            const fields = msg.fields
                .filter((f) => f && typeof f.value === 'string')
                .slice(0, MAX_LEARNED_FIELDS)
                .map((f) => ({ value: f.value, password: f.password === true }));
            if (fields.length === 0) return;
            // The page's title names the entry: a login frame's own title rarely says whose it is.
            const tabTitle = sender.frameId !== 0 && typeof sender.tab.title === 'string' ? sender.tab.title : '';
            const title = tabTitle || (typeof msg.title === 'string' ? msg.title : '');
            const out = {
                type: 'learned-form',
                frameUrl: sender.url,
                topUrl,
                title: title.slice(0, MAX_TITLE),
                fields,
            };
            if (new TextEncoder().encode(JSON.stringify(out)).length > MAX_FRAME_BYTES) {
                this.api.log('a learned form too large for the host was dropped');
                return;
            }
            this.post(out);
        }
    }

    ns.router = { Router, HOST_NAME, isWebUrl };
})(globalThis);
