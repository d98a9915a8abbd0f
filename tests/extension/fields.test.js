'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { makePage } = require('./helpers');

// [what, markup holding the field #t, fillable?]
const fillableCases = [
    ['text input', '<input id=t type=text>', true],
    ['no type', '<input id=t>', true],
    ['unknown type reads as text', '<input id=t type=fancy>', true],
    ['email', '<input id=t type=email>', true],
    ['tel', '<input id=t type=tel>', true],
    ['url', '<input id=t type=url>', true],
    ['search', '<input id=t type=search>', true],
    ['password', '<input id=t type=password>', true],
    ['textarea', '<textarea id=t></textarea>', true],
    ['type=hidden', '<input id=t type=hidden>', false],
    ['checkbox', '<input id=t type=checkbox>', false],
    ['number', '<input id=t type=number>', false],
    ['button', '<button id=t>go</button>', false],
    ['display:none', '<input id=t style="display:none">', false],
    ['inside display:none', '<div style="display:none"><input id=t></div>', false],
    ['hidden attribute', '<input id=t hidden>', false],
    ['visibility:hidden', '<input id=t style="visibility:hidden">', false],
    ['inside visibility:hidden', '<div style="visibility:hidden"><input id=t></div>', false],
    ['opacity 0', '<input id=t style="opacity:0">', false],
    ['inside opacity 0', '<div style="opacity:0"><p><input id=t></p></div>', false],
    ['zero width', '<input id=t style="width:0px">', false],
    ['zero height', '<input id=t style="height:0px">', false],
    ['disabled', '<input id=t disabled>', false],
    ['in a disabled fieldset', '<fieldset disabled><input id=t></fieldset>', false],
    ['read-only', '<input id=t readonly>', false],
    ['read-only textarea', '<textarea id=t readonly></textarea>', false],
    ['left of the page', '<input id=t style="position:absolute; left:-9999px">', false],
    ['above the page', '<input id=t style="position:absolute; top:-5000px">', false],
    ['partly left of the page', '<input id=t style="position:absolute; left:-100px">', true],
];

for (const [what, html, expected] of fillableCases) {
    test(`fillable: ${what}`, () => {
        const { ns, $ } = makePage(html);
        assert.equal(ns.fields.isFillable($('#t')), expected);
    });
}

test('tab order: positive tabindex ascending first, then document order; -1 left out', () => {
    const { ns, doc } = makePage(`
        <input id=a tabindex=2><input id=b><input id=c tabindex=1>
        <input id=d tabindex=-1><textarea id=e></textarea><input id=f tabindex=2>
        <input id=g type=checkbox>`);
    assert.deepEqual(Array.from(ns.fields.tabOrder(doc), (el) => el.id), ['c', 'a', 'f', 'b', 'e']);
});

// [what, markup, start field, the field Tab reaches (null: none)]
const nextCases = [
    ['by tabindex', '<input id=a tabindex=2><input id=b><input id=c tabindex=1>', 'c', 'a'],
    ['positive before zero', '<input id=a tabindex=2><input id=b><input id=c tabindex=1>', 'a', 'b'],
    ['last field', '<input id=a><input id=b>', 'b', null],
    ['skips what cannot be filled', `<input id=u>
        <input type=hidden name=csrf><input id=h1 style="display:none"><input id=h2 disabled>
        <input id=h3 readonly><input id=h4 style="position:absolute; left:-9999px"><input id=h5 style="opacity:0">
        <input type=checkbox><button>x</button><input id=p type=password>`, 'u', 'p'],
    ['only hidden fields follow', '<input id=u><input id=p type=password style="visibility:hidden">', 'u', null],
    ['from outside the Tab sequence', '<input id=a><input id=d tabindex=-1><input id=e>', 'd', 'e'],
];

for (const [what, html, from, expected] of nextCases) {
    test(`next fillable: ${what}`, () => {
        const { ns, $ } = makePage(html);
        const next = ns.fields.nextFillable($(`#${from}`));
        assert.equal(next ? next.id : null, expected);
    });
}

test('next fillable: into and out of a web component\'s shadow root', () => {
    const { ns, $ } = makePage('<input id=a><div id=host></div><input id=c>');
    $('#host').attachShadow({ mode: 'open' }).innerHTML = '<span><input id=b type=password></span>';
    const b = $('#host').shadowRoot.querySelector('#b');
    assert.equal(ns.fields.nextFillable($('#a')), b);
    assert.equal(ns.fields.nextFillable(b), $('#c'));
});
