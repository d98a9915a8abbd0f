'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { makePage, userEvent } = require('./helpers');

// A page with the content script's agent started; `sent` holds what it told the background.
function agentPage(html, { url, learning = false } = {}) {
    const page = makePage(html, { url });
    const sent = [];
    const send = async (msg) => {
        sent.push(JSON.parse(JSON.stringify(msg)));
        return msg.type === 'get-learning' ? { learning } : undefined;
    };
    const agent = page.ns.page.createPageAgent(page.win, send, { sleep: async () => {} });
    const started = agent.start();
    const dblclick = (sel, trusted = true) => {
        const ev = new page.win.MouseEvent('dblclick', { bubbles: true, composed: true });
        if (trusted) userEvent(page.$(sel), ev);
        else page.$(sel).dispatchEvent(ev);
    };
    return { ...page, agent, sent, started, dblclick, requests: () => sent.filter((m) => m.type === 'fill-request') };
}

const FORM = '<form><input id=user><input id=pass type=password><input id=off style="position:absolute; left:-9999px">' +
    '<input id=box type=checkbox><textarea id=note></textarea></form>';

// [what, field double-clicked, the user's own click?, asks for a fill?]
const clickCases = [
    ['a text field', '#user', true, true],
    ['a password field', '#pass', true, true],
    ['a text area', '#note', true, true],
    ['a double click the page made up', '#user', false, false],
    ['a checkbox', '#box', true, false],
    ['an off-screen field', '#off', true, false],
];

for (const [what, sel, trusted, asks] of clickCases) {
    test(`double click: ${what}`, () => {
        const p = agentPage(FORM);
        p.dblclick(sel, trusted);
        const requests = p.requests();
        assert.equal(requests.length, asks ? 1 : 0);
        if (asks) {
            assert.match(requests[0].req, /^[0-9a-f]{32}$/);
            assert.deepEqual(Object.keys(requests[0]).sort(), ['req', 'type'], 'the page claims no address');
        }
    });
}

test('the answer fills from the double-clicked field and reports the count', async () => {
    const p = agentPage(FORM);
    p.dblclick('#pass'); // the password field first: the run starts where the user clicked
    const { req } = p.requests()[0];
    const steps = [{ op: 'value', text: 'pw' }];
    assert.equal(await p.agent.handleMessage({ type: 'fill', id: 4, req: 'f'.repeat(32), steps }), null, 'another request\'s answer');
    assert.equal(p.$('#pass').value, '');
    assert.equal(await p.agent.handleMessage({ type: 'fill', id: 4, req, steps }), 1);
    assert.equal(p.$('#pass').value, 'pw');
    assert.equal(p.$('#user').value, '');
    assert.deepEqual(p.sent.at(-1), { type: 'fill-done', id: 4, filled: 1 });
    // One fill per request: the same answer again does nothing.
    assert.equal(await p.agent.handleMessage({ type: 'fill', id: 4, req, steps: [{ op: 'value', text: 'again' }] }), null);
    assert.equal(p.$('#pass').value, 'pw');
});

test('one request at a time; a refusal frees the next double click', () => {
    const p = agentPage(FORM);
    p.dblclick('#user');
    p.dblclick('#user');
    assert.equal(p.requests().length, 1);
    p.agent.handleMessage({ type: 'no-fill', req: p.requests()[0].req, reason: 'not-armed' });
    p.dblclick('#user');
    assert.equal(p.requests().length, 2);
    assert.notEqual(p.requests()[0].req, p.requests()[1].req);
});

test('a page that is not http or https gets nothing', () => {
    const p = agentPage(FORM, { url: 'file:///tmp/login.html' });
    assert.equal(p.started, false);
    p.dblclick('#user');
    assert.deepEqual(p.sent, []);
});

test('a new frame asks whether Keyfort learns, and reports a submitted login then', async () => {
    const p = agentPage(FORM, { learning: true });
    assert.deepEqual(p.sent, [{ type: 'get-learning' }]);
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(p.agent.learning, true);
    p.$('#user').value = 'anna';
    p.$('#pass').value = 'pw';
    p.doc.addEventListener('submit', (e) => e.preventDefault());
    p.$('form').requestSubmit();
    assert.deepEqual(p.sent.at(-1), {
        type: 'learned-form', title: 'Bank login',
        fields: [{ value: 'anna', password: false }, { value: 'pw', password: true }, { value: '', password: false }],
    });
    p.agent.handleMessage({ type: 'learning', learning: false });
    const count = p.sent.length;
    p.$('form').requestSubmit();
    assert.equal(p.sent.length, count);
});
