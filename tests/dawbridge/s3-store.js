// An S3-compatible object store on the loopback interface for the upload tests: s3rver keeping
// its objects in the folder given as the first argument, with one bucket, "uploads".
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

// S3 sends its request ids ahead of the other response headers; so does this store.
let requestCount = 0;
store.middleware.unshift(async (ctx, next) => {
  ctx.set('x-amz-request-id', `vexlo-test-${++requestCount}`);
  await next();
});

store.run().then(({ port }) => {
  process.stdout.write(`PORT ${port}\n`);
});

process.on('SIGTERM', () => store.close().finally(() => process.exit(0)));
