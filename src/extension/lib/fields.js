// Which fields of a page may take a value, and which one Tab reaches next.
//
// The extension's scripts are classic scripts (Chromium cannot load content
// scripts as modules) that share one namespace object, KeyfortExt, in the
// order the manifest lists them. Nothing here reads the global window or
// document: everything comes from the element, so the tests can drive the
// same code on a page of their own.
(function (root) {
    'use strict';
    const ns = (root.KeyfortExt = root.KeyfortExt || {});

    // Input types that hold free text a user types; a missing or unknown type
    // reads back as "text".
    const TEXT_TYPES = new Set(['text', 'email', 'tel', 'url', 'search', 'password']);

    function isTextLike(el) {
        if (!el || el.nodeType !== 1) return false;
        if (el.localName === 'textarea') return true;
        return el.localName === 'input' && TEXT_TYPES.has(String(el.type).toLowerCase());
    }

    function isPassword(el) {
        return el.localName === 'input' && String(el.type).toLowerCase() === 'password';
    }

    function viewOf(el) {
        return el.ownerDocument && el.ownerDocument.defaultView;
    }

    // The element that lays this one out, across an open shadow root.
    function layoutParent(el) {
        if (el.parentElement) return el.parentElement;
        const rootNode = el.getRootNode ? el.getRootNode() : null;
        return rootNode && rootNode.host ? rootNode.host : null;
    }

    // Seen by the user: not hidden by display, visibility, the hidden
    // attribute or opacity (its own or an ancestor's), and not of zero size.
    // Pages hide decoy fields that way; a value must never land in one.
    function isVisible(el) {
        const win = viewOf(el);
        if (!win || !el.isConnected) return false;
        if (typeof el.checkVisibility === 'function' &&
            !el.checkVisibility({ opacityProperty: true, visibilityProperty: true })) {
            return false;
        }
        const own = win.getComputedStyle(el);
        if (own.visibility === 'hidden' || own.visibility === 'collapse') return false;
        for (let n = el; n && n.nodeType === 1; n = layoutParent(n)) {
            const style = n === el ? own : win.getComputedStyle(n);
            if (style.display === 'none') return false;
            if (style.opacity !== '' && Number(style.opacity) === 0) return false;
        }
        const box = el.getBoundingClientRect();
        return box.width >= 1 && box.height >= 1;
    }

    // Placed where no scrolling reaches it (e.g. left: -9999px): a page does
    // that only to hide a field from the user.
    function isOffScreen(el) {
        const win = viewOf(el);
        const box = el.getBoundingClientRect();
        const top = box.top + win.scrollY;
        const bottom = box.bottom + win.scrollY;
        if (bottom <= 0) return true;
        const doc = el.ownerDocument.documentElement;
        const rtl = win.getComputedStyle(doc).direction === 'rtl';
        const left = box.left + win.scrollX;
        const right = box.right + win.scrollX;
        // A right-to-left page scrolls into negative x instead of positive.
        const width = Math.max(doc.scrollWidth, win.innerWidth);
        if (rtl ? left >= win.innerWidth : right <= 0) return true;
        if (!rtl && left >= width) return true;
        return top >= Math.max(doc.scrollHeight, win.innerHeight);
    }

    function isFillable(el) {
        if (!isTextLike(el) || !el.isConnected) return false;
        if (el.disabled || el.readOnly || el.matches(':disabled')) return false;
        return isVisible(el) && !isOffScreen(el);
    }

    // The text fields in tree order, those of open shadow roots (web
    // components) at their host's place.
    function textFieldsOf(root, out) {
        for (const el of Array.from(root.querySelectorAll('*'))) {
            if (isTextLike(el)) out.push(el);
            if (el.shadowRoot) textFieldsOf(el.shadowRoot, out);
        }
        return out;
    }

    // The text fields of the document in the order Tab visits them: positive
    // tabindex ascending first, then those with tabindex 0 in document order.
    // A negative tabindex takes the field out of the Tab sequence.
    function tabOrder(doc) {
        const all = textFieldsOf(doc, []);
        const positive = all.filter((el) => el.tabIndex > 0);
        positive.sort((a, b) => a.tabIndex - b.tabIndex); // stable: document order among equals
        return positive.concat(all.filter((el) => el.tabIndex === 0));
    }

    function follows(a, b) {
        // true when a comes after b in document order
        return (b.compareDocumentPosition(a) & 4) !== 0;
    }

    // The fillable field that Tab reaches after `from`, or null.
    function nextFillable(from) {
        const order = tabOrder(from.ownerDocument);
        let start = order.indexOf(from);
        if (start < 0) {
            // Outside the Tab sequence: continue with what follows it in the document.
            start = order.findIndex((el) => el.tabIndex === 0 && follows(el, from)) - 1;
            if (start < -1) return null;
        }
        for (let i = start + 1; i < order.length; i++) {
            if (isFillable(order[i])) return order[i];
        }
        return null;
    }

    ns.fields = { isTextLike, isPassword, isVisible, isOffScreen, isFillable, tabOrder, nextFillable };
})(globalThis);
