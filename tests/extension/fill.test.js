'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { makePage } = require('./helpers');

// A login whose page script enables the button only once both fields hold
// text, hides a decoy field off-screen, and records what it sees.
const LOGIN = `
<form id=f action="/session" method=post>
  <input id=user name=user autocomplete=username>
  <input type=hidden name=csrf value=token>
  <input id=trap name=email style="position:absolute; left:-9999px">
  <input id=pass type=password name=pass>
  <button id=go type=submit disabled>Sign in</button>
</form>
<script>
  const f = document.getElementById('f');
  const go = document.getElementById('go');
  window.seen = [];
  for (const type of ['input', 'change', 'keydown', 'keyup']) {
    f.addEventListener(type, (e) => seen.push(type + ':' + e.target.id + (e.inputType ? ':' + e.inputType : '')));
  }
  f.addEventListener('input', () => { go.disabled = !(user.value && pass.value); });
  f.addEventListener('submit', (e) => {
    e.preventDefault();
    window.submitted = { user: user.value, pass: pass.value, by: e.submitter && e.submitter.id };
  });
</script>`;

const noSleep = async () => {};

test('value, tab, value, enter: the page sees typing, enables its button and submits', async () => {
    const { ns, win, $ } = makePage(LOGIN, { scripts: true });
    const steps = [{ op: 'value', text: 'anna' }, { op: 'tab' }, { op: 'value', text: 'pä$$wört' }, { op: 'enter' }];
    const filled = await ns.fill.runSteps($('#user'), steps, noSleep);
    assert.equal(filled, 2);
    assert.equal($('#trap').value, '', 'the off-screen decoy stays empty');
    assert.deepEqual({ ...win.submitted }, { user: 'anna', pass: 'pä$$wört', by: 'go' });
    assert.deepEqual(Array.from(win.seen), [
        'input:user:insertText', 'change:user',
        'input:pass:insertText', 'change:pass',
        'keydown:pass', 'keyup:pass',
    ]);
});

test('the value goes through the prototype setter, past a framework\'s own on the element', async () => {
    const { ns, win, $ } = makePage('<input id=user><input id=pass type=password>');
    // React keeps its own setter on the element to track what it last set;
    // a change it did not set itself is what makes it report the input.
    const tracked = [];
    const native = Object.getOwnPropertyDescriptor(win.HTMLInputElement.prototype, 'value');
    Object.defineProperty($('#user'), 'value', {
        configurable: true,
        get() { return native.get.call(this); },
        set(v) { tracked.push(v); native.set.call(this, v); },
    });
    await ns.fill.runSteps($('#user'), [{ op: 'value', text: 'anna' }], noSleep);
    assert.equal(native.get.call($('#user')), 'anna');
    assert.deepEqual(tracked, []);
});

// [what, markup with field #t, page script run on the page, expected submit (null: none), expected key events]
const enterCases = [
    ['the default button is clicked', '<form><input id=t><input type=password><button id=b>Go</button></form>', '', 'b',
        ['keydown', 'keypress', 'keyup']],
    ['the first submit button is the default', '<form><input id=t><button type=button>Show</button><input id=s type=submit><button id=b2>x</button></form>', '', 's',
        ['keydown', 'keypress', 'keyup']],
    ['without a button the form itself is submitted', '<form><input id=t><input type=password></form>', '', '',
        ['keydown', 'keypress', 'keyup']],
    ['the page cancels the keydown', '<form><input id=t><button>Go</button></form>',
        "document.getElementById('t').addEventListener('keydown', (e) => e.preventDefault());", null, ['keydown', 'keyup']],
    ['a disabled default button blocks it', '<form><input id=t><button disabled>Go</button></form>', '', null,
        ['keydown', 'keypress', 'keyup']],
    ['a field without a form gets the keys only', '<input id=t>', '', null, ['keydown', 'keypress', 'keyup']],
    ['Enter in a text area submits nothing', '<form><textarea id=t></textarea><button>Go</button></form>', '', null,
        ['keydown', 'keypress', 'keyup']],
];

for (const [what, html, script, expectedSubmit, expectedKeys] of enterCases) {
    test(`enter: ${what}`, async () => {
        const { ns, win, doc, $ } = makePage(html);
        let submitted = null;
        const keys = [];
        doc.addEventListener('submit', (e) => {
            e.preventDefault();
            submitted = e.submitter ? e.submitter.id : '';
        });
        for (const type of ['keydown', 'keypress', 'keyup']) {
            doc.addEventListener(type, (e) => {
                assert.equal(e.key, 'Enter');
                assert.equal(e.keyCode, 13);
                keys.push(type);
            });
        }
        if (script) win.eval(script);
        await ns.fill.runSteps($('#t'), [{ op: 'enter' }], noSleep);
        assert.equal(submitted, expectedSubmit);
        assert.deepEqual(keys, expectedKeys);
    });
}

// [what, markup, steps, values expected afterwards by id, values set]
const stopCases = [
    ['a field hidden after the click gets nothing', '<input id=a style="display:none"><input id=b>',
        [{ op: 'value', text: 'x' }, { op: 'tab' }, { op: 'value', text: 'y' }], { a: '', b: '' }, 0],
    ['a disabled start field gets nothing', '<input id=a disabled><input id=b>',
        [{ op: 'value', text: 'x' }], { a: '', b: '' }, 0],
    ['no fillable field after Tab: the run stops', '<input id=a><input id=b type=password style="visibility:hidden">',
        [{ op: 'value', text: 'x' }, { op: 'tab' }, { op: 'value', text: 'secret' }], { a: 'x', b: '' }, 1],
    ['Tab skips a hidden password field to the visible one', '<input id=a><input id=h type=password hidden><input id=b type=password>',
        [{ op: 'value', text: 'x' }, { op: 'tab' }, { op: 'value', text: 'secret' }], { a: 'x', h: '', b: 'secret' }, 2],
    ['Tab follows tabindex', '<input id=b tabindex=2><input id=a tabindex=1><input id=c>',
        [{ op: 'value', text: '1' }, { op: 'tab' }, { op: 'value', text: '2' }, { op: 'tab' }, { op: 'value', text: '3' }],
        { a: '1', b: '2', c: '3' }, 3],
    ['an unknown step stops the run', '<input id=a><input id=b>',
        [{ op: 'value', text: 'x' }, { op: 'paste' }, { op: 'tab' }, { op: 'value', text: 'y' }], { a: 'x', b: '' }, 1],
    ['a value that is not text stops the run', '<input id=a>', [{ op: 'value', text: 42 }], { a: '' }, 0],
];

for (const [what, html, steps, values, expectedFilled] of stopCases) {
    test(`run: ${what}`, async () => {
        const { ns, $ } = makePage(html);
        const start = $('#a');
        const filled = await ns.fill.runSteps(start, steps, noSleep);
        assert.equal(filled, expectedFilled);
        for (const [id, value] of Object.entries(values)) assert.equal($(`#${id}`).value, value, `#${id}`);
    });
}

test('delay waits the given time, bounded, and only there', async () => {
    const { ns, $ } = makePage('<input id=a><input id=b>');
    const waits = [];
    const sleep = async (ms) => {
        waits.push([ms, $('#a').value, $('#b').value]);
    };
    const steps = [{ op: 'value', text: 'x' }, { op: 'delay', ms: 250 }, { op: 'tab' }, { op: 'delay', ms: 1e9 },
        { op: 'value', text: 'y' }, { op: 'delay', ms: -5 }];
    assert.equal(await ns.fill.runSteps($('#a'), steps, sleep), 2);
    assert.deepEqual(waits, [[250, 'x', ''], [60000, 'x', '']]);
});
