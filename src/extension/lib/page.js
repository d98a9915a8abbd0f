// The content script's work in one frame: a double click into a field asks for
// a fill, the answer fills from that field, and while Keyfort learns a
// submitted login form is reported.
(function (root) {
    'use strict';
    const ns = (root.KeyfortExt = root.KeyfortExt || {});

    // Keyfort may wait for the user's answer up to 120 s before it replies.
    const REQUEST_LIFETIME_MS = 130000;

    function isWebPage(win) {
        const p = win.location.protocol;
        return p === 'http:' || p === 'https:';
    }

    // A token that no other document can have: the background routes by tab
    // and frame, and a frame that navigated meanwhile holds a new document.
    function newToken(win) {
        const bytes = new Uint8Array(16);
        win.crypto.getRandomValues(bytes);
        return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
    }

    // send(message) -> Promise of the background's reply.
    function createPageAgent(win, send, { now = () => Date.now(), sleep } = {}) {
        let pending = null; // { req, field, since }: the one request of this document
        const learner = ns.learn.createLearner((form) => {
            send({ type: 'learned-form', title: form.title, fields: form.fields }).catch(() => {});
        }, now);

        function onDoubleClick(ev) {
            if (!ev.isTrusted) return;
            const field = ev.composedPath ? ev.composedPath()[0] : ev.target;
            if (!ns.fields.isTextLike(field) || !ns.fields.isFillable(field)) return;
            if (pending && now() - pending.since < REQUEST_LIFETIME_MS) return; // one at a time
            pending = { req: newToken(win), field, since: now() };
            send({ type: 'fill-request', req: pending.req }).catch(() => {
                pending = null;
            });
        }

        async function onFill(msg) {
            const field = pending.field;
            pending = null;
            const filled = await ns.fill.runSteps(field, msg.steps, sleep);
            await send({ type: 'fill-done', id: msg.id, filled }).catch(() => {});
            return filled;
        }

        // Messages from the background.
        function handleMessage(msg) {
            if (!msg || typeof msg !== 'object') return null;
            if (msg.type === 'learning') {
                learner.setLearning(msg.learning === true);
            } else if ((msg.type === 'fill' || msg.type === 'no-fill') && pending && msg.req === pending.req) {
                if (msg.type === 'fill') return onFill(msg);
                pending = null;
            }
            return null;
        }

        function start() {
            if (!isWebPage(win)) return false;
            win.addEventListener('dblclick', onDoubleClick, true);
            win.addEventListener('submit', learner.onSubmit, true);
            win.addEventListener('click', learner.onClick, true);
            win.addEventListener('keydown', learner.onKeyDown, true);
            send({ type: 'get-learning' }).then((reply) => {
                if (reply && typeof reply.learning === 'boolean') learner.setLearning(reply.learning);
            }, () => {});
            return true;
        }

        return {
            start,
            handleMessage,
            get pendingRequest() {
                return pending && pending.req;
            },
            get learning() {
                return learner.learning;
            },
        };
    }

    ns.page = { createPageAgent, isWebPage };
})(globalThis);
