"use strict";
// Minisign key pairs and "ED" signatures (Ed25519 over the BLAKE2b-512 hash
// of the file, plus the global signature over the trusted comment) with
// node:crypto, so the service signs update packages the way releases are
// signed. Key files never leave the directory they are made in.

const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");

// A new pair: { keyId (8 bytes), publicKey, privateKey (KeyObjects) }.
function generateKeyPair() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync("ed25519");
  return { keyId: crypto.randomBytes(8), publicKey, privateKey };
}

function rawPublicKey(publicKey) {
  return Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
}

// minisign writes the key id as the hex of a little-endian number.
function keyIdText(keyId) {
  return Buffer.from(keyId).reverse().toString("hex").toUpperCase();
}

// The two-line public-key file.
function publicKeyFile(pair) {
  const body = Buffer.concat([Buffer.from("Ed"), pair.keyId, rawPublicKey(pair.publicKey)]);
  return `untrusted comment: minisign public key ${keyIdText(pair.keyId)}\n${body.toString("base64")}\n`;
}

// What the program is built with: the Base64 of the public-key file.
function pubkeySetting(pair) {
  return Buffer.from(publicKeyFile(pair)).toString("base64");
}

// The .minisig text of `bytes`, the release's version in its trusted comment
// (the program refuses a package signed as another version).
function sign(pair, bytes, fileName, version) {
  const hash = crypto.createHash("blake2b512").update(bytes).digest();
  const signature = crypto.sign(null, hash, pair.privateKey);
  const trusted = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${fileName}\tversion:${version}\thashed`;
  const global = crypto.sign(null, Buffer.concat([signature, Buffer.from(trusted)]), pair.privateKey);
  const line = Buffer.concat([Buffer.from("ED"), pair.keyId, signature]).toString("base64");
  return `untrusted comment: signature from minisign secret key\n${line}\ntrusted comment: ${trusted}\n${global.toString("base64")}\n`;
}

// The pair kept in `dir` (made there once, the secret key 0600), or undefined
// when the directory holds none.
function loadKeyPair(dir) {
  const file = path.join(dir, "update-key.json");
  if (!fs.existsSync(file)) return undefined;
  const saved = JSON.parse(fs.readFileSync(file, "utf8"));
  const privateKey = crypto.createPrivateKey(saved.privateKey);
  return { keyId: Buffer.from(saved.keyId, "hex"), publicKey: crypto.createPublicKey(privateKey), privateKey };
}

function saveKeyPair(dir, pair) {
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const saved = {
    keyId: pair.keyId.toString("hex"),
    privateKey: pair.privateKey.export({ format: "pem", type: "pkcs8" }),
  };
  fs.writeFileSync(path.join(dir, "update-key.json"), JSON.stringify(saved), { mode: 0o600 });
}

module.exports = { generateKeyPair, publicKeyFile, pubkeySetting, sign, loadKeyPair, saveKeyPair };
