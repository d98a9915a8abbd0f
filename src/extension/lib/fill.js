// Runs Keyfort's fill steps on the page, starting at the double-clicked field.
(function (root) {
    'use strict';
    const ns = (root.KeyfortExt = root.KeyfortExt || {});

    const MAX_DELAY_MS = 60000;

    // Sets the value as typing would: through the element's own setter from
    // its prototype (page frameworks such as React shadow `value` on the
    // instance and would otherwise miss the change), then the events a
    // user's typing fires, so page scripts that watch them react.
    function setValue(el, text) {
        const win = el.ownerDocument.defaultView;
        const proto = el.localName === 'textarea' ? win.HTMLTextAreaElement.prototype : win.HTMLInputElement.prototype;
        const setter = Object.getOwnPropertyDescriptor(proto, 'value').set;
        if (el.ownerDocument.activeElement !== el) el.focus();
        setter.call(el, text);
        el.dispatchEvent(new win.InputEvent('input', {
            bubbles: true, composed: true, inputType: 'insertText', data: text,
        }));
        el.dispatchEvent(new win.Event('change', { bubbles: true }));
    }

    function enterKey(el, type) {
        const win = el.ownerDocument.defaultView;
        const ev = new win.KeyboardEvent(type, {
            key: 'Enter', code: 'Enter', keyCode: 13, which: 13, charCode: type === 'keypress' ? 13 : 0,
            bubbles: true, cancelable: true, composed: true,
        });
        return el.dispatchEvent(ev); // false when the page cancelled it
    }

    // The button that Enter in a field of the form activates: the form's first
    // submit button in tree order.
    function defaultButton(form) {
        for (const el of Array.from(form.elements)) {
            const type = String(el.type).toLowerCase();
            if ((el.localName === 'button' && type === 'submit') ||
                (el.localName === 'input' && (type === 'submit' || type === 'image'))) {
                return el;
            }
        }
        return null;
    }

    // Enter as the user presses it: the key events, which the page may cancel;
    // uncancelled, Enter in a single-line field submits its form through the
    // default button (a disabled one blocks it) or, without one, the form itself.
    function pressEnter(el) {
        let go = enterKey(el, 'keydown');
        if (go) go = enterKey(el, 'keypress');
        if (go && el.localName === 'input' && el.form && el.isConnected) {
            const form = el.form;
            const button = defaultButton(form);
            if (button) {
                if (!button.matches(':disabled')) button.click();
            } else if (typeof form.requestSubmit === 'function') {
                form.requestSubmit();
            }
        }
        enterKey(el, 'keyup');
    }

    function wait(ms) {
        return new Promise((resolve) => setTimeout(resolve, ms));
    }

    // Runs the steps from `start`. A value goes only into a field that is
    // fillable at that moment; otherwise the run stops there. Resolves with
    // how many values were set; nothing but delays waits.
    async function runSteps(start, steps, sleep = wait) {
        const { isFillable, nextFillable } = ns.fields;
        let current = start;
        let filled = 0;
        for (const step of Array.isArray(steps) ? steps : []) {
            const op = step && step.op;
            if (op === 'value') {
                if (typeof step.text !== 'string' || !current || !isFillable(current)) break;
                setValue(current, step.text);
                filled++;
            } else if (op === 'tab') {
                current = current ? nextFillable(current) : null;
                if (current) current.focus();
            } else if (op === 'enter') {
                if (current && current.isConnected) pressEnter(current);
            } else if (op === 'delay') {
                const ms = Number(step.ms);
                if (ms > 0) await sleep(Math.min(ms, MAX_DELAY_MS));
            } else {
                break; // a step this version does not know: stop rather than guess
            }
        }
        return filled;
    }

    ns.fill = { setValue, pressEnter, defaultButton, runSteps };
})(globalThis);
