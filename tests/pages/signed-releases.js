// Signed marketplace releases made by a page test: a fresh Ed25519 key, the trust document
// that lists it (written to a file the page test host is started with), and signed
// downloads over a task package the engine itself wrote, so that a test imports a
// release through the commands exactly as a person imports one they downloaded.

import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const sha256 = (text) => crypto.createHash('sha256').update(text).digest('hex');

export class ReleaseSigner {
  constructor() {
    const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
    this.privateKey = privateKey;
    // The raw public key, base64url, as the trust document lists it.
    this.publicKey = publicKey.export({ format: 'jwk' }).x;
    this.keyId = 'test-key';
  }

  // Writes the trust document that lists this key into folder `folder`; answers its path.
  writeTrustDocument(folder) {
    const file = path.join(folder, 'marketplace-trust.json');
    fs.writeFileSync(file, JSON.stringify({ schemaVersion: 1, keys: [{ id: this.keyId, publicKey: this.publicKey, revoked: false }] }));
    return file;
  }

  // The signed download text of task package `payload` (the package text as stored) under
  // licence `license`; `manifest` holds the fields of the release's own (package and
  // release ids, version, scope…).
  download(payload, license, manifest) {
    const signed = JSON.stringify({
      format: 'tovik-release-v1',
      distribution: 'free',
      minimumAppVersion: '0.1.0',
      version: 1,
      creatorId: 'creator1',
      policyVersion: 'tovik-package-v1',
      createdAt: '2026-01-01T00:00:00Z',
      keyId: this.keyId,
      ...manifest,
      digest: sha256(payload),
      licenseDigest: sha256(license),
    });
    const signature = crypto.sign(null, Buffer.from(signed), this.privateKey).toString('base64');
    return JSON.stringify({ manifest: Buffer.from(signed).toString('base64'), signature, payload, license });
  }
}

// Imports signed download `text` under `license` through `invoke` (a function of command
// and arguments that answers the command's value), after its review, as the import dialog
// does; answers the import's answer.
export async function importSignedDownload(invoke, text, license) {
  await invoke('review_signed_marketplace_download', { signedJson: text });
  return invoke('import_signed_marketplace_download', { signedJson: text, reviewedDigest: sha256(text), acceptedLicenseDigest: sha256(license) });
}
