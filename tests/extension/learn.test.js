'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { makePage, userEvent } = require('./helpers');

// Sets up a page with a learner listening as the content script does.
function learningPage(html, { learning = true } = {}) {
    const page = makePage(html);
    const reports = [];
    let clock = 1000;
    const learner = page.ns.learn.createLearner((form) => reports.push(JSON.parse(JSON.stringify(form))), () => clock);
    learner.setLearning(learning);
    page.win.addEventListener('submit', learner.onSubmit, true);
    page.win.addEventListener('click', learner.onClick, true);
    page.win.addEventListener('keydown', learner.onKeyDown, true);
    page.doc.addEventListener('submit', (e) => e.preventDefault());
    const type = (sel, value) => {
        page.$(sel).value = value;
    };
    return { ...page, reports, learner, type, tick: (ms) => (clock += ms) };
}

const LOGIN = `
<form id=f>
  <input id=user name=user>
  <input type=hidden name=csrf value=token>
  <input id=decoy name=email style="display:none" value=decoy>
  <input id=trap name=trap style="position:absolute; left:-9999px" value=trap>
  <input id=pass type=password>
  <input type=checkbox id=remember checked>
  <button id=go>Sign in</button>
  <button id=eye type=button>Show</button>
</form>`;

const ANNA = { title: 'Bank login', fields: [{ value: 'änna', password: false }, { value: 'pw 1', password: true }] };

// [what, markup, learning?, what the user does, reports expected]
const cases = [
    ['a submitted form: its visible fields in order, the password flagged', LOGIN, true, (p) => {
        p.type('#user', 'änna'); p.type('#pass', 'pw 1');
        p.$('#f').requestSubmit();
    }, [ANNA]],
    ['nothing while not learning', LOGIN, false, (p) => {
        p.type('#user', 'änna'); p.type('#pass', 'pw 1');
        userEvent(p.$('#go'), new p.win.MouseEvent('click', { bubbles: true }));
        p.$('#f').requestSubmit();
    }, []],
    ['a click on the button and the submit it causes: one report', LOGIN, true, (p) => {
        p.type('#user', 'änna'); p.type('#pass', 'pw 1');
        userEvent(p.$('#go'), new p.win.MouseEvent('click', { bubbles: true }));
        p.$('#f').requestSubmit(p.$('#go'));
    }, [ANNA]],
    ['Enter in the password field and the submit it causes: one report', LOGIN, true, (p) => {
        p.type('#user', 'änna'); p.type('#pass', 'pw 1');
        userEvent(p.$('#pass'), new p.win.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
        p.$('#f').requestSubmit();
    }, [ANNA]],
    ['a second submission later is a new report', LOGIN, true, (p) => {
        p.type('#user', 'änna'); p.type('#pass', 'pw 1');
        p.$('#f').requestSubmit();
        p.tick(5000);
        p.$('#f').requestSubmit();
    }, [ANNA, ANNA]],
    ['a click before the password is typed is no login', LOGIN, true, (p) => {
        p.type('#user', 'änna');
        userEvent(p.$('#eye'), new p.win.MouseEvent('click', { bubbles: true }));
    }, []],
    ['a click the page makes up itself is not the user\'s', LOGIN, true, (p) => {
        p.type('#user', 'änna'); p.type('#pass', 'pw 1');
        p.$('#eye').dispatchEvent(new p.win.MouseEvent('click', { bubbles: true }));
    }, []],
    ['a script-driven login without a form element', `
        <div id=box><div><input id=user autocomplete=username><input id=pass type=password></div>
        <div role=button id=go>Log in</div></div><input id=search>`, true, (p) => {
        p.type('#user', 'änna'); p.type('#pass', 'pw 1'); p.type('#search', 'other');
        userEvent(p.$('#go'), new p.win.MouseEvent('click', { bubbles: true }));
    }, [ANNA]],
    ['the first page of a two-page login (a declared user name field)', `
        <form id=f><input id=user type=email autocomplete="username webauthn"><button>Next</button></form>`, true, (p) => {
        p.type('#user', 'anna@bank.example');
        p.$('#f').requestSubmit();
    }, [{ title: 'Bank login', fields: [{ value: 'anna@bank.example', password: false }] }]],
    ['a form that is no login (a search)', '<form id=f><input id=q type=search name=q><button>Find</button></form>', true, (p) => {
        p.type('#q', 'statements');
        p.$('#f').requestSubmit();
    }, []],
];

for (const [what, html, learning, act, expected] of cases) {
    test(`learning: ${what}`, () => {
        const p = learningPage(html, { learning });
        act(p);
        assert.deepEqual(p.reports, expected);
    });
}

test('learning switched off stops reporting', () => {
    const p = learningPage(LOGIN);
    p.type('#user', 'änna');
    p.type('#pass', 'pw 1');
    p.learner.setLearning(false);
    p.$('#f').requestSubmit();
    assert.deepEqual(p.reports, []);
});
