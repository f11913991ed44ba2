// The node half of bench/framer_compare.sh: feeds the same stream file to the reference ccTalk
// framer (@serialport/parser-cctalk) in 256-byte chunks, as a port would deliver it, and
// prints the throughput with the same frame digest as bench/framer_compare.cpp.
//
//   node bench/node/framer.js FILE
//
// Two figures: through the stream interface (write() and 'data' events, as applications use
// it) and calling its transform step directly (the framing work alone). The inter-byte
// time-out is switched off (0) so that both framers cut by the length byte only.
'use strict';
const fs = require('fs');
const { CCTalkParser } = require('@serialport/parser-cctalk');

const kRead = 256;
const kRuns = 3;

class Digest {
  constructor() {
    this.value = 2166136261;
    this.frames = 0;
  }
  add(b) {
    this.value = Math.imul(this.value ^ b, 16777619) >>> 0;
  }
  frame(f) {
    ++this.frames;
    this.add(f.length & 0xff);
    this.add(f.length >> 8);
    for (const b of f) this.add(b);
  }
}

function chunks(stream) {
  const out = [];
  for (let i = 0; i < stream.length; i += kRead) out.push(stream.subarray(i, i + kRead));
  return out;
}

// Digesting runs outside the timed part: frames are collected, then digested.
async function throughStream(parts) {
  const parser = new CCTalkParser(0);
  const frames = [];
  parser.on('data', (f) => frames.push(f));
  const start = process.hrtime.bigint();
  for (const part of parts) {
    if (!parser.write(part)) await new Promise((resolve) => parser.once('drain', resolve));
  }
  parser.end();
  await new Promise((resolve) => parser.once('end', resolve));
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  return { seconds, frames };
}

function transformOnly(parts) {
  const parser = new CCTalkParser(0);
  const frames = [];
  parser.push = (f) => frames.push(f);
  const start = process.hrtime.bigint();
  for (const part of parts) parser._transform(part, null, () => {});
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  return { seconds, frames };
}

function report(label, bytes, results) {
  const best = Math.min(...results.map((r) => r.seconds));
  const digest = new Digest();
  for (const f of results[0].frames) digest.frame(f);
  const hex = digest.value.toString(16).padStart(8, '0');
  console.log(`${label}: ${(bytes / best / 1e6).toFixed(1)} MB/s (best of ${kRuns}), ` +
              `${digest.frames} frames, digest ${hex}`);
}

async function main() {
  const stream = fs.readFileSync(process.argv[2]);
  const parts = chunks(stream);
  const streamed = [];
  const direct = [];
  for (let run = 0; run < kRuns; ++run) {
    streamed.push(await throughStream(parts));
    direct.push(transformOnly(parts));
  }
  report('parser-cctalk (stream)', stream.length, streamed);
  report('parser-cctalk (transform only)', stream.length, direct);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
