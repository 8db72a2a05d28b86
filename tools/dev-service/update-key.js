#!/usr/bin/env node
"use strict";
// Makes the development service's update signing key in DIR once (kept for
// later runs) and prints its public key as the program's TV_UPDATER_PUBKEY.
// The service signs the default tenant's packages with it when started with
// TV_UPDATE_KEY_DIR=DIR.
//
//   node update-key.js DIR

const { generateKeyPair, loadKeyPair, saveKeyPair, pubkeySetting } = require("./lib/minisign");

const dir = process.argv[2];
if (!dir) {
  console.error("usage: update-key.js DIR");
  process.exit(2);
}
let pair = loadKeyPair(dir);
if (!pair) {
  pair = generateKeyPair();
  saveKeyPair(dir, pair);
}
process.stdout.write(pubkeySetting(pair));
