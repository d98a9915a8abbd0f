// While Keyfort's entry editor learns, reports the login form the user submits.
(function (root) {
    'use strict';
    const ns = (root.KeyfortExt = root.KeyfortExt || {});

    // A click and the submit event it causes are one submission.
    const SAME_SUBMISSION_MS = 1000;
    const BUTTON_LIKE = 'button, input[type="submit"], input[type="image"], input[type="button"], [role="button"]';

    function textFields(scope) {
        const { isTextLike } = ns.fields;
        const list = scope.localName === 'form' ? Array.from(scope.elements) : Array.from(scope.querySelectorAll('input, textarea'));
        return list.filter(isTextLike);
    }

    function visibleFields(scope) {
        return textFields(scope).filter(ns.fields.isFillable);
    }

    function declaresUsername(el) {
        return String(el.getAttribute('autocomplete') || '').toLowerCase().split(/\s+/).includes('username');
    }

    // A login form holds a visible password field; the first page of a
    // two-page login holds none but declares its user name field.
    function isLoginForm(fields) {
        return fields.some((el) => ns.fields.isPassword(el) || declaresUsername(el));
    }

    // For script-driven logins without a form element: the nearest ancestor of
    // `el` that holds a password field.
    function loginContainer(el) {
        for (let n = el.parentElement; n; n = n.parentElement) {
            if (n.querySelector('input[type="password" i]')) return n;
        }
        return null;
    }

    function createLearner(report, now = () => Date.now()) {
        let learning = false;
        let lastReport = new WeakMap(); // scope element -> time of its last report

        function reportScope(scope, needTypedPassword) {
            if (!learning || !scope) return;
            const fields = visibleFields(scope);
            if (fields.length === 0 || !isLoginForm(fields)) return;
            if (needTypedPassword && !fields.some((el) => ns.fields.isPassword(el) && el.value !== '')) return;
            const t = now();
            const last = lastReport.get(scope);
            if (last !== undefined && t - last < SAME_SUBMISSION_MS) return;
            lastReport.set(scope, t);
            report({
                fields: fields.map((el) => ({ value: el.value, password: ns.fields.isPassword(el) })),
                title: String(scope.ownerDocument.title || ''),
            });
        }

        function onSubmit(ev) {
            const form = ev.target;
            if (form && form.localName === 'form') reportScope(form, false);
        }

        // Logins that a script sends without submitting a form: a click on a
        // button, or Enter in a field, of a form holding a typed password.
        function onClick(ev) {
            if (!ev.isTrusted || !learning) return;
            const target = ev.target && ev.target.closest ? ev.target.closest(BUTTON_LIKE) : null;
            if (!target) return;
            reportScope(target.form || loginContainer(target), true);
        }

        function onKeyDown(ev) {
            if (!ev.isTrusted || !learning || ev.key !== 'Enter' || ev.isComposing) return;
            const field = ev.target;
            if (!ns.fields.isTextLike(field) || field.localName !== 'input') return;
            reportScope(field.form || loginContainer(field), true);
        }

        return {
            setLearning(on) {
                learning = on === true;
                if (!learning) lastReport = new WeakMap();
            },
            get learning() {
                return learning;
            },
            onSubmit,
            onClick,
            onKeyDown,
        };
    }

    ns.learn = { createLearner, visibleFields, isLoginForm };
})(globalThis);
