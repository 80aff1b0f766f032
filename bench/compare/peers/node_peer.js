// One timed measurement of a Node function for bench/compare.
//
//   node node_peer.js OP FILE SECONDS
//
// Reads FILE (and any file the operation needs beside it) and makes the strings the
// operation takes before the clock starts, calls it once to warm up (or as the
// measurement, when that one call takes SECONDS), then calls it until SECONDS have
// passed and prints {"rate": units per second}: bytes of input
// for the codecs, pairs for the distances, calls for the short strings. The npm
// packages are found through NODE_PATH.
'use strict';

const fs = require('fs');
const buffer = require('buffer');
const querystring = require('querystring');

const [op, file, seconds] = process.argv.slice(2);
const input = fs.readFileSync(file);

// A step over every byte of the input; `make` builds what the call takes from the
// bytes, once.
function bytesStep(make, call) {
  const arg = make(input);
  return () => {
    call(arg);
    return input.length;
  };
}

// The pairs of a pairs file (each string ended by a zero byte), walked in batches.
function pairsStep(batch, distance) {
  const fields = input.toString('utf8').split('\0');
  const pairs = [];
  for (let i = 0; i + 1 < fields.length; i += 2) pairs.push([fields[i], fields[i + 1]]);
  let next = 0;
  return () => {
    const end = Math.min(next + batch, pairs.length);
    for (let i = next; i < end; i++) distance(pairs[i][0], pairs[i][1]);
    const done = end - next;
    next = end === pairs.length ? 0 : end;
    return done;
  };
}

// The strings of a file of records: each a 4-byte little-endian length and its bytes.
function records(bytes) {
  const out = [];
  let at = 0;
  while (at + 4 <= bytes.length) {
    const length = bytes.readUInt32LE(at);
    out.push(bytes.subarray(at + 4, at + 4 + length));
    at += 4 + length;
  }
  return out;
}

// Calls on short strings, one per record (or pair of records), 16 rounds of the
// file's records a step; `make` turns a record (or pair) into what the call takes,
// before the clock starts. A step returns the calls it made.
function shortStep(call, make = (r) => r, perCall = 1) {
  let items = records(input);
  if (perCall === 2) {
    const pairs = [];
    for (let i = 0; i + 1 < items.length; i += 2) pairs.push([items[i], items[i + 1]]);
    items = pairs;
  }
  items = items.map(make);
  return () => {
    for (let round = 0; round < 16; round++) {
      for (let i = 0; i < items.length; i++) call(items[i]);
    }
    return 16 * items.length;
  };
}

const shortText = (call) => shortStep(call, (b) => b.toString('utf8'));
const shortPairs = (distance) =>
  shortStep((p) => distance(p[0], p[1]), (p) => [p[0].toString('utf8'), p[1].toString('utf8')], 2);

// Each record XOR the 16-byte key, byte by byte into a new buffer.
function shortXor16() {
  const path = require('path');
  const key = records(fs.readFileSync(path.join(path.dirname(file), 'short-key-16.bin')))[0];
  return shortStep((b) => {
    const out = Buffer.allocUnsafe(b.length);
    for (let i = 0; i < b.length; i++) out[i] = b[i] ^ key[i & 15];
    return out;
  });
}

function countOf(s, find) {
  let n = 0;
  for (let at = s.indexOf(find); at >= 0; at = s.indexOf(find, at + find.length)) n++;
  return n;
}

function sixths(b) {
  const n = b.length;
  const out = [];
  for (let i = 0; i < 6; i++) out.push(b.subarray(Math.floor((n * i) / 6), Math.floor((n * (i + 1)) / 6)));
  return out;
}

const latin1 = (b) => b.toString('latin1');
const utf8 = (b) => b.toString('utf8');
const batchFor = () => (file.endsWith('long.bin') ? 1 : 1000);

const steps = {
  shortHex: () => shortStep((b) => b.toString('hex')),
  shortUnhex: () => shortStep((s) => Buffer.from(s, 'hex'), (b) => b.toString('latin1')),
  shortEncodeURIComponent: () => shortText(encodeURIComponent),
  shortDecodeURIComponent: () => shortText(decodeURIComponent),
  htmlEntitiesShortEncode: () => {
    const { encode } = require('html-entities');
    const options = { level: 'html4', mode: 'nonAscii', numeric: 'decimal' };
    return shortText((s) => encode(s, options));
  },
  htmlEntitiesShortDecode: () => {
    const { decode } = require('html-entities');
    return shortText((s) => decode(s, { level: 'html4' }));
  },
  npmHeShortEscape: () => shortText(require('he').escape),
  npmHeShortDecode: () => shortText((s) => require('he').decode(s)),
  shortDecodeCp1252: () => {
    const decoder = new TextDecoder('windows-1252');
    return shortStep((b) => decoder.decode(b));
  },
  shortXor16,
  shortCount: () => shortText((s) => countOf(s, 'in')),
  shortCompare: () => shortStep((p) => Buffer.compare(p[0], p[1]), (p) => p, 2),
  isAsciiShort: () => shortStep(buffer.isAscii),
  shortConcat6: () => shortStep((p) => Buffer.concat(p), sixths),
  shortToExponential9: () => shortStep((d) => d.toExponential(9), (b) => b.readDoubleLE(0)),
  talismanShortJaroWinkler: () => shortPairs(require('talisman/metrics/jaro-winkler').distance),
  talismanShortOsa: () => shortPairs(require('talisman/metrics/damerau-levenshtein')),
  fastestLevenshteinShort: () => shortPairs(require('fastest-levenshtein').distance),
  // Bytes read as Latin-1 characters: those above 0x7F come out as two escapes.
  encodeURIComponent: () => bytesStep(latin1, encodeURIComponent),
  // decodeURIComponent refuses escapes that are not UTF-8; this takes any bytes.
  unescapeBuffer: () => bytesStep(latin1, querystring.unescapeBuffer),
  htmlEntitiesEncode: () => {
    const { encode } = require('html-entities');
    const options = { level: 'html4', mode: 'nonAscii', numeric: 'decimal' };
    return bytesStep(utf8, (s) => encode(s, options));
  },
  npmHeEscape: () => bytesStep(utf8, require('he').escape),
  npmHeDecode: () => {
    const { decode } = require('he');
    return bytesStep(utf8, (s) => decode(s));
  },
  htmlEntitiesDecode: () => {
    const { decode } = require('html-entities');
    return bytesStep(utf8, (s) => decode(s, { level: 'html4' }));
  },
  // Text as the plug-in's URL component forms 1 and 2 read it: the UTF-8 bytes'
  // characters.
  encodeURIComponentUtf8: () => bytesStep(utf8, encodeURIComponent),
  urlSearchParamsUtf8: () => bytesStep(utf8, (s) => new URLSearchParams({ k: s }).toString()),
  isAscii: () => bytesStep((b) => b, buffer.isAscii),
  bufferConcat: () => {
    const pieces = [];
    for (let i = 0; i < 6; i++) pieces.push(input.subarray((i % 4) << 22, ((i % 4) + 1) << 22));
    return () => Buffer.concat(pieces).length;
  },
  fastestLevenshtein: () => pairsStep(batchFor(), require('fastest-levenshtein').distance),
  talismanJaroWinkler: () => pairsStep(batchFor(), require('talisman/metrics/jaro-winkler').distance),
  talismanOsa: () => pairsStep(batchFor(), require('talisman/metrics/damerau-levenshtein')),
};

if (!(op in steps)) {
  process.stderr.write(`unknown operation ${op}\n`);
  process.exit(2);
}
const step = steps[op]();
const clock = () => Number(process.hrtime.bigint()) / 1e9;
// The first call warms up; when it alone took the time, it is the measurement.
let start = clock();
let units = step();
let elapsed = clock() - start;
if (elapsed < Number(seconds)) {
  units = 0;
  start = clock();
  do {
    units += step();
    elapsed = clock() - start;
  } while (elapsed < Number(seconds));
}
process.stdout.write(JSON.stringify({ rate: units / elapsed }) + '\n');
