'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadBackground } = require('./helpers');

const { Router, HOST_NAME } = loadBackground().router;

// A stand-in for the browser: native ports, frames and timers that the test drives.
function harness() {
    const ports = [];
    const frames = []; // [tabId, frameId, message]
    const broadcasts = [];
    const timers = new Map();
    let nextTimer = 1;
    const api = {
        connectNative(name) {
            assert.equal(name, HOST_NAME);
            const port = {
                sent: [],
                listeners: { message: [], disconnect: [] },
                postMessage(m) { this.sent.push(JSON.parse(JSON.stringify(m))); },
                onMessage: { addListener(f) { port.listeners.message.push(f); } },
                onDisconnect: { addListener(f) { port.listeners.disconnect.push(f); } },
            };
            ports.push(port);
            return port;
        },
        sendToFrame: async (tabId, frameId, documentId, msg) => { frames.push([tabId, frameId, JSON.parse(JSON.stringify(msg))]); },
        sendToAllTabs: async (msg) => { broadcasts.push({ ...msg }); },
        setTimeout: (fn, ms) => { timers.set(nextTimer, { fn, ms }); return nextTimer++; },
        clearTimeout: (h) => { timers.delete(h); },
        log: () => {},
    };
    const router = new Router(api);
    router.start();
    const h = {
        router, ports, frames, broadcasts, timers,
        get port() { return ports[ports.length - 1]; },
        host(msg) { h.port.listeners.message.forEach((f) => f(msg)); },
        closeHost() { h.port.listeners.disconnect.forEach((f) => f()); },
        fire(ms) { // runs the timers of that delay
            for (const [id, t] of [...timers]) if (t.ms === ms) { timers.delete(id); t.fn(); }
        },
        toHost() { return h.port.sent; },
    };
    return h;
}

const TAB = { id: 7, url: 'https://bank.example/login', incognito: false, title: 'Bank' };
const top = (extra = {}) => ({ id: 'ext', tab: TAB, frameId: 0, url: 'https://bank.example/login', ...extra });
const frame = (tab, frameId, url) => ({ id: 'ext', tab, frameId, url });
const REQ = (n) => String(n).repeat(32).slice(0, 32);

test('no fill request reaches Keyfort while not armed', () => {
    const h = harness();
    h.host({ type: 'state', armed: false, learning: false });
    h.router.fromContent({ type: 'fill-request', req: REQ(1) }, top());
    assert.deepEqual(h.toHost(), []);
    assert.deepEqual(h.frames, [[7, 0, { type: 'no-fill', req: REQ(1), reason: 'not-armed' }]]);
});

test('the addresses are the browser\'s record of the sender, never what the message claims', () => {
    const h = harness();
    h.host({ type: 'state', armed: true, learning: false });
    const tab = { id: 3, url: 'https://bank.example/', incognito: true };
    h.router.fromContent({
        type: 'fill-request', req: REQ(2), frameUrl: 'https://evil.test/', topUrl: 'https://evil.test/', incognito: false,
    }, frame(tab, 5, 'https://login.bank.example/frame'));
    assert.deepEqual(h.toHost(), [{
        type: 'fill-request', id: 1, frameUrl: 'https://login.bank.example/frame', topUrl: 'https://bank.example/', incognito: true,
    }]);
});

// [what, sender, Keyfort asked?]
const senderCases = [
    ['top frame without a tab address: its own is the top address', { id: 'ext', tab: { id: 1 }, frameId: 0, url: 'https://bank.example/' }, true],
    ['a sub-frame without the tab\'s address', { id: 'ext', tab: { id: 1 }, frameId: 2, url: 'https://bank.example/' }, false],
    ['a file: page', { id: 'ext', tab: { id: 1, url: 'file:///tmp/x.html' }, frameId: 0, url: 'file:///tmp/x.html' }, false],
    ['an extension page (no tab)', { id: 'ext', frameId: 0, url: 'chrome-extension://abc/page.html' }, false],
    ['http inside an https tab', { id: 'ext', tab: { id: 1, url: 'https://bank.example/' }, frameId: 1, url: 'http://bank.example/f' }, true],
];

for (const [what, sender, asked] of senderCases) {
    test(`sender: ${what}`, () => {
        const h = harness();
        h.host({ type: 'state', armed: true, learning: false });
        h.router.fromContent({ type: 'fill-request', req: REQ(3) }, sender);
        assert.equal(h.toHost().length, asked ? 1 : 0);
    });
}

test('each answer goes to exactly the tab and frame that asked, once', () => {
    const h = harness();
    h.host({ type: 'state', armed: true, learning: false });
    const other = { id: 9, url: 'https://other.test/', incognito: false };
    h.router.fromContent({ type: 'fill-request', req: REQ(1) }, frame(TAB, 0, TAB.url));
    h.router.fromContent({ type: 'fill-request', req: REQ(2) }, frame(TAB, 4, 'https://bank.example/f'));
    h.router.fromContent({ type: 'fill-request', req: REQ(3) }, frame(other, 0, other.url));
    assert.deepEqual(h.toHost().map((m) => m.id), [1, 2, 3]);
    const steps = [{ op: 'value', text: 's3cret' }];
    h.host({ type: 'fill', id: 2, steps });
    h.host({ type: 'no-fill', id: 3, reason: 'site' });
    h.host({ type: 'fill', id: 2, steps }); // a second answer to the same request
    h.host({ type: 'fill', id: 99, steps }); // nobody asked
    assert.deepEqual(h.frames, [
        [7, 4, { type: 'fill', id: 2, req: REQ(2), steps }],
        [9, 0, { type: 'no-fill', id: 3, req: REQ(3), reason: 'site' }],
    ]);
});

test('fill-done is passed on only from the frame that was filled', () => {
    const h = harness();
    h.host({ type: 'state', armed: true, learning: false });
    h.router.fromContent({ type: 'fill-request', req: REQ(1) }, frame(TAB, 4, 'https://bank.example/f'));
    h.host({ type: 'fill', id: 1, steps: [] });
    h.router.fromContent({ type: 'fill-done', id: 1, filled: 2 }, frame(TAB, 0, TAB.url));
    h.router.fromContent({ type: 'fill-done', id: 1, filled: 2 }, frame(TAB, 4, 'https://bank.example/f'));
    h.router.fromContent({ type: 'fill-done', id: 1, filled: 2 }, frame(TAB, 4, 'https://bank.example/f'));
    assert.deepEqual(h.toHost().slice(1), [{ type: 'fill-done', id: 1, filled: 2 }]);
});

test('an unanswered request ends after the wait; a late answer goes nowhere', () => {
    const h = harness();
    h.host({ type: 'state', armed: true, learning: false });
    h.router.fromContent({ type: 'fill-request', req: REQ(1) }, top());
    h.fire(125000);
    h.host({ type: 'fill', id: 1, steps: [{ op: 'value', text: 'late' }] });
    assert.deepEqual(h.frames, [[7, 0, { type: 'no-fill', id: 1, req: REQ(1), reason: 'timeout' }]]);
});

test('learning is passed to every tab at each change, and asked for by new frames', () => {
    const h = harness();
    assert.deepEqual({ ...h.router.fromContent({ type: 'get-learning' }, top()) }, { learning: false });
    h.host({ type: 'state', armed: false, learning: true });
    h.host({ type: 'state', armed: true, learning: true });
    assert.deepEqual({ ...h.router.fromContent({ type: 'get-learning' }, top()) }, { learning: true });
    h.host({ type: 'state', armed: true, learning: false });
    assert.deepEqual(h.broadcasts, [{ type: 'learning', learning: true }, { type: 'learning', learning: false }]);
});

// [what, learning?, message, sender, expected message to Keyfort (null: none)]
const FORM = { type: 'learned-form', title: 'Sign in', fields: [{ value: 'anna', password: false }, { value: 'pw', password: true }],
    frameUrl: 'https://evil.test/', topUrl: 'https://evil.test/' };
const learnCases = [
    ['forwarded while learning, with the sender\'s addresses', true, FORM, top(), {
        type: 'learned-form', frameUrl: 'https://bank.example/login', topUrl: 'https://bank.example/login', title: 'Sign in',
        fields: FORM.fields,
    }],
    ['nothing while not learning', false, FORM, top(), null],
    ['a frame\'s form is named by the tab\'s title', true, FORM, frame(TAB, 3, 'https://sso.bank.example/'), {
        type: 'learned-form', frameUrl: 'https://sso.bank.example/', topUrl: TAB.url, title: 'Bank', fields: FORM.fields,
    }],
    ['only text values; the password flag only when true', true,
        { type: 'learned-form', title: 't', fields: [{ value: 'a', password: 'yes' }, { value: 5 }, null] }, top(), {
            type: 'learned-form', frameUrl: TAB.url, topUrl: TAB.url, title: 't', fields: [{ value: 'a', password: false }],
        }],
    ['too large for the host\'s frame', true,
        { type: 'learned-form', title: 't', fields: [{ value: 'x'.repeat(70000), password: true }] }, top(), null],
];

for (const [what, learning, msg, sender, expected] of learnCases) {
    test(`learned form: ${what}`, () => {
        const h = harness();
        h.host({ type: 'state', armed: false, learning });
        h.router.fromContent(msg, sender);
        assert.deepEqual(h.toHost(), expected ? [expected] : []);
    });
}

test('a closed port: state cleared, waiting frames told, reconnect with a bounded backoff', () => {
    const h = harness();
    h.host({ type: 'state', armed: true, learning: true });
    h.router.fromContent({ type: 'fill-request', req: REQ(1) }, top());
    const delays = [];
    for (let i = 0; i < 8; i++) {
        h.closeHost();
        const [timer] = [...h.timers.values()].filter((t) => t.ms <= 30000);
        delays.push(timer.ms);
        h.fire(timer.ms);
    }
    assert.deepEqual(delays, [1000, 2000, 4000, 8000, 15000, 30000, 30000, 30000]);
    assert.equal(h.ports.length, 9);
    assert.equal(h.router.armed, false);
    assert.deepEqual(h.frames, [[7, 0, { type: 'no-fill', id: 1, req: REQ(1), reason: 'unavailable' }]]);
    assert.deepEqual(h.broadcasts.at(-1), { type: 'learning', learning: false });
    // A host that answers resets the backoff.
    h.host({ type: 'status', keyfort: false });
    h.closeHost();
    assert.ok([...h.timers.values()].some((t) => t.ms === 1000));
});

test('Keyfort gone (the host says so): nothing is armed', () => {
    const h = harness();
    h.host({ type: 'state', armed: true, learning: false });
    h.host({ type: 'status', keyfort: false });
    h.router.fromContent({ type: 'fill-request', req: REQ(1) }, top());
    assert.equal(h.toHost().length, 0);
});

// A double click can wake the background, which then connects anew: the
// request waits for Keyfort's first word on the port.
// [what, what the host says after the request (null: nothing), asked Keyfort?, told the frame]
const firstStateCases = [
    ['armed', { type: 'state', armed: true, learning: false }, true, []],
    ['not armed', { type: 'state', armed: false, learning: false }, false, ['not-armed']],
    ['Keyfort is not running', { type: 'status', keyfort: false }, false, ['not-armed']],
    ['nothing in time', null, false, ['not-armed']],
];

for (const [what, said, asked, told] of firstStateCases) {
    test(`before the first state: ${what}`, () => {
        const h = harness();
        h.router.fromContent({ type: 'fill-request', req: REQ(1) }, top());
        assert.deepEqual(h.toHost(), []);
        assert.deepEqual(h.frames, []);
        if (said) h.host(said);
        else h.fire(3000);
        assert.equal(h.toHost().length, asked ? 1 : 0);
        assert.deepEqual(h.frames.map(([, , m]) => m.reason), told);
    });
}
