// An S3-compatible server over HTTPS on the loopback for upload tests.
// Usage: node s3_server.js DIR CERT KEY. Creates the bucket "shots", prints
// the port on the first line of standard output and serves until killed.
'use strict';
const fs = require('fs');
const path = require('path');
const S3rver = require('s3rver');

const [folder, cert, key] = process.argv.slice(2);
new S3rver({
  address: '127.0.0.1',
  port: 0,
  silent: true,
  directory: path.join(folder, 's3'),
  cert: fs.readFileSync(cert),
  key: fs.readFileSync(key),
  configureBuckets: [{ name: 'shots' }],
})
  .run()
  .then(({ port }) => process.stdout.write(`${port}\n`))
  .catch((error) => {
    process.stderr.write(`${error}\n`);
    process.exit(1);
  });
