"use strict";
// A small ustar writer for test packages. It writes whatever entries it is
// given, hostile ones included (absolute paths, "..", links, devices), so the
// program's unpacking can be tested against them.

const zlib = require("node:zlib");

const TYPES = { file: "0", hardlink: "1", symlink: "2", chardev: "3", blockdev: "4", dir: "5", fifo: "6" };

function octal(value, width) {
  return value.toString(8).padStart(width - 1, "0") + "\0";
}

function header(entry, size) {
  const block = Buffer.alloc(512);
  const name = Buffer.from(entry.path);
  if (name.length > 100) throw new Error(`entry path longer than 100 bytes: ${entry.path}`);
  name.copy(block, 0);
  const type = TYPES[entry.type ?? "file"];
  if (!type) throw new Error(`unknown entry type: ${entry.type}`);
  const mode = entry.mode ?? (type === "5" ? 0o755 : 0o644);
  block.write(octal(mode, 8), 100, "ascii");
  block.write(octal(0, 8), 108, "ascii");
  block.write(octal(0, 8), 116, "ascii");
  block.write(octal(size, 12), 124, "ascii");
  block.write(octal(Math.floor(Date.now() / 1000), 12), 136, "ascii");
  block.write(type, 156, "ascii");
  if (entry.linkname) Buffer.from(entry.linkname).copy(block, 157);
  block.write("ustar\0", 257, "ascii");
  block.write("00", 263, "ascii");
  block.fill(0x20, 148, 156);
  let sum = 0;
  for (const byte of block) sum += byte;
  block.write(octal(sum, 7) + " ", 148, "ascii");
  return block;
}

// entries: [{path, type ("file", "dir", "symlink", "hardlink", "fifo",
// "chardev", "blockdev"), mode, linkname, data (Buffer or text)}].
function tarGz(entries) {
  const parts = [];
  for (const entry of entries) {
    const data = entry.type === undefined || entry.type === "file" ? Buffer.from(entry.data ?? "") : Buffer.alloc(0);
    parts.push(header(entry, data.length), data, Buffer.alloc((512 - (data.length % 512)) % 512));
  }
  parts.push(Buffer.alloc(1024));
  return zlib.gzipSync(Buffer.concat(parts));
}

module.exports = { tarGz };
