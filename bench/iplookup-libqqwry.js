// Lookups per second of the lib-qqwry reader in its fast mode (the whole
// file in memory), for comparison with bench_iplookup, which runs it.
//
//   node iplookup-libqqwry.js <addresses file> <qdp.dat> [<npm prefix>]
//
// The addresses file holds one address number per line. lib-qqwry is
// loaded from <npm prefix>/node_modules (or LIBQQWRY_PREFIX); nothing of it
// is part of the client.
'use strict';

const fs = require('fs');
const path = require('path');

const [addressFile, database, prefixArgument] = process.argv.slice(2);
const prefix = prefixArgument || process.env.LIBQQWRY_PREFIX;
if (!addressFile || !database || !prefix) {
    console.error('usage: node iplookup-libqqwry.js <addresses file> <qdp.dat> [<npm prefix>]');
    process.exit(2);
}

const libqqwry = require(path.join(path.resolve(prefix), 'node_modules', 'lib-qqwry'));
const reader = libqqwry(true, database);

const addresses = Uint32Array.from(
    fs.readFileSync(addressFile, 'latin1').split('\n').filter((line) => line !== ''),
    Number);

// The best of three runs, as the C++ side reports it.
let best = 0;
let characters = 0;
for (let run = 0; run < 3; ++run) {
    const start = process.hrtime.bigint();
    for (const address of addresses) {
        const found = reader.searchIP(address);
        characters += found.Country.length + found.Area.length;
    }
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    best = Math.max(best, addresses.length / seconds);
}
console.log(`lookups_per_second=${best.toFixed(0)} characters=${characters}`);
