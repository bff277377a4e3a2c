// What the format readers make of our files, as one JSON document on
// standard output. The packages come from the folder the bootstrap
// installed them into (CORVANE_READERS_DIR).
//   readers.js postman FILE    the requests of a Postman collection as the
//                              reader library loads it and as it loads its
//                              own toJSON() again
//   readers.js har FILE...     har-validator's verdict on each HAR file
//   readers.js openapi FILE    swagger-parser's validation of a document
'use strict';
const fs = require('fs');
const path = require('path');
const { createRequire } = require('module');

const dir = process.env.CORVANE_READERS_DIR;
if (!dir) {
  console.error('CORVANE_READERS_DIR is not set');
  process.exit(2);
}
const load = createRequire(path.join(dir, 'package.json'));
const [command, ...files] = process.argv.slice(2);

function requestsOf(collection) {
  const out = [];
  collection.forEachItem((item) => {
    const r = item.request;
    out.push({
      name: item.name,
      method: r.method,
      url: r.url.toString(),
      body: r.body ? r.body.mode : null,
    });
  });
  return out;
}

async function main() {
  if (command === 'postman') {
    const { Collection } = load('postman-collection');
    const loaded = new Collection(JSON.parse(fs.readFileSync(files[0], 'utf8')));
    const again = new Collection(JSON.parse(JSON.stringify(loaded.toJSON())));
    return { loaded: requestsOf(loaded), again: requestsOf(again) };
  }
  if (command === 'har') {
    const validator = load('har-validator');
    const out = {};
    for (const file of files) {
      try {
        await validator.har(JSON.parse(fs.readFileSync(file, 'utf8')));
        out[file] = 'valid';
      } catch (e) {
        out[file] = (e.errors || [e]).map((x) => `${x.dataPath || ''} ${x.message}`).join('; ');
      }
    }
    return out;
  }
  if (command === 'openapi') {
    const SwaggerParser = load('@apidevtools/swagger-parser');
    try {
      await SwaggerParser.validate(files[0]);
      return { verdict: 'valid' };
    } catch (e) {
      return { verdict: e.message };
    }
  }
  throw new Error(`unknown command ${command}`);
}

main().then(
  (result) => process.stdout.write(JSON.stringify(result)),
  (e) => {
    console.error(e && e.stack ? e.stack : String(e));
    process.exit(1);
  },
);
