'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { EXTENSION_DIR, CONTENT_SCRIPTS } = require('./helpers');

const manifest = JSON.parse(fs.readFileSync(path.join(EXTENSION_DIR, 'manifest.json'), 'utf8'));

test('the Chromium id file is the id that the manifest\'s key gives', () => {
    // Chromium: the first 128 bits of the key's SHA-256, each hex digit 0-f written a-p.
    const digest = crypto.createHash('sha256').update(Buffer.from(manifest.key, 'base64')).digest('hex');
    const id = [...digest.slice(0, 32)].map((c) => String.fromCharCode(97 + parseInt(c, 16))).join('');
    assert.equal(fs.readFileSync(path.join(EXTENSION_DIR, 'chromium-id.txt'), 'utf8'), `${id}\n`);
    const key = crypto.createPublicKey({ key: Buffer.from(manifest.key, 'base64'), format: 'der', type: 'spki' });
    assert.equal(key.asymmetricKeyDetails.modulusLength, 2048);
});

test('identity and permissions: the native host only, no storage', () => {
    assert.equal(manifest.manifest_version, 3);
    assert.equal(manifest.browser_specific_settings.gecko.id, 'keyfort@tessarin.org');
    assert.deepEqual(manifest.permissions, ['nativeMessaging']);
    assert.equal(manifest.host_permissions, undefined);
    assert.equal(manifest.optional_permissions, undefined);
});

test('content scripts: every http(s) frame, no about:blank, the shared code first', () => {
    assert.equal(manifest.content_scripts.length, 1);
    const [cs] = manifest.content_scripts;
    assert.deepEqual(cs.matches, ['http://*/*', 'https://*/*']);
    assert.equal(cs.all_frames, true);
    assert.equal(cs.match_about_blank, false);
    assert.deepEqual(cs.js, [...CONTENT_SCRIPTS, 'content.js']);
});

test('background: a service worker for Chromium, scripts for Firefox, all files present', () => {
    assert.equal(manifest.background.service_worker, 'background.js');
    assert.deepEqual(manifest.background.scripts, ['lib/router.js', 'background.js']);
    assert.match(fs.readFileSync(path.join(EXTENSION_DIR, 'background.js'), 'utf8'), /importScripts\('lib\/router\.js'\)/);
    const files = [...manifest.content_scripts[0].js, ...manifest.background.scripts, ...Object.values(manifest.icons)];
    for (const f of files) assert.ok(fs.existsSync(path.join(EXTENSION_DIR, f)), f);
});

test('nothing is stored: no script uses the browser\'s storage', () => {
    const dir = (d) => fs.readdirSync(d, { withFileTypes: true }).flatMap((e) =>
        e.isDirectory() ? dir(path.join(d, e.name)) : [path.join(d, e.name)]);
    for (const f of dir(EXTENSION_DIR).filter((f) => f.endsWith('.js'))) {
        assert.doesNotMatch(fs.readFileSync(f, 'utf8'), /\.storage\b|localStorage|sessionStorage|indexedDB/, f);
    }
});
