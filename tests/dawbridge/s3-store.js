// An S3-compatible object store on the loopback interface for the upload tests: s3rver keeping
// its objects in the folder given as the first argument, with one bucket, "uploads". The store
// answers as it ships (an uploaded part's reply starts with its ETag header).
// Prints "PORT <n>" once it accepts requests; ends on SIGTERM.
'use strict';

const S3rver = require('s3rver');

const directory = process.argv[2];
const store = new S3rver({
  address: '127.0.0.1',
  port: 0,
  silent: true,
  directory,
  configureBuckets: [{ name: 'uploads' }],
});

store.run().then(({ port }) => {
  process.stdout.write(`PORT ${port}\n`);
});

process.on('SIGTERM', () => store.close().finally(() => process.exit(0)));
