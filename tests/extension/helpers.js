// Loads the extension's classic scripts the way the browser does: into one
// global, in the manifest's order. Pages are jsdom documents with a small
// layout stand-in, since jsdom lays nothing out.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { JSDOM } = require('jsdom');
const jsdomUtils = require('jsdom/lib/jsdom/living/generated/utils');

const EXTENSION_DIR = path.resolve(__dirname, '../../src/extension');
const CONTENT_SCRIPTS = ['lib/fields.js', 'lib/fill.js', 'lib/learn.js', 'lib/page.js'];

function source(file) {
    return fs.readFileSync(path.join(EXTENSION_DIR, file), 'utf8');
}

// A page with the content scripts' shared code loaded into its window.
// Boxes come from inline styles (left/top/width/height in px; default
// 10/10/150/20); an element under display:none has an empty box, as in a browser.
function makePage(html, { url = 'https://bank.example/login', scripts = false } = {}) {
    const dom = new JSDOM(`<!DOCTYPE html><html><head><title>Bank login</title></head><body>${html}</body></html>`, {
        url,
        runScripts: scripts ? 'dangerously' : 'outside-only',
    });
    const win = dom.window;
    win.HTMLElement.prototype.getBoundingClientRect = function () {
        for (let n = this; n; n = n.parentElement) {
            if (win.getComputedStyle(n).display === 'none') return box(0, 0, 0, 0);
        }
        const px = (v, d) => (/^-?[\d.]+px$/.test(v) ? parseFloat(v) : d);
        const s = this.style;
        return box(px(s.left, 10), px(s.top, 10), px(s.width, 150), px(s.height, 20));
    };
    for (const file of CONTENT_SCRIPTS) win.eval(source(file));
    return { dom, win, doc: win.document, ns: win.KeyfortExt, $: (sel) => win.document.querySelector(sel) };
}

function box(left, top, width, height) {
    return { left, top, width, height, right: left + width, bottom: top + height, x: left, y: top };
}

// Fires an event the way the browser does for the user's own input
// (isTrusted true), which a page's dispatchEvent cannot.
function userEvent(target, event) {
    const impl = jsdomUtils.implForWrapper(event);
    impl.isTrusted = true;
    jsdomUtils.implForWrapper(target)._dispatch(impl);
    return event;
}

// The background's code in a global of its own, as in a service worker.
function loadBackground() {
    const context = vm.createContext({ TextEncoder, console });
    vm.runInContext(source('lib/router.js'), context, { filename: 'lib/router.js' });
    return context.KeyfortExt;
}

module.exports = { EXTENSION_DIR, CONTENT_SCRIPTS, source, makePage, userEvent, loadBackground };
