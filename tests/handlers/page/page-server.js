// The development server of the page test, on the loopback interface: it serves the test page
// with JUCE's page library, the reference tracks, and an S3-compatible store (s3rver) on a port
// of its own, into which the page uploads the bounce. It creates and completes the multipart
// upload for the page (as the maker's web service would), and keeps what the page reports.
//
//   node page-server.js --port 3001 --folder WORK --tracks DIR --settings FILE
//
// WORK receives ready.json once both servers listen, the store's objects under store/, and the
// page's reports as reports/<name>.json. SETTINGS is what the page reads from /settings.
// Ends on SIGTERM.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');
const S3rver = require('s3rver');

const options = {};
for (let i = 2; i + 1 < process.argv.length; i += 2)
  options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

const work = options.folder;
const reports = path.join(work, 'reports');
fs.mkdirSync(reports, { recursive: true });

const bucket = 'uploads';
const store = new S3rver({
  address: '127.0.0.1',
  port: 0,
  silent: true,
  directory: path.join(work, 'store'),
  configureBuckets: [{ name: bucket }],
});

let storeOrigin = '';
const uploads = new Map(); // uploadId -> { key, sha256 of the bounce when the upload began }

const library = path.dirname(require.resolve('juce-framework-frontend-mirror'));
const contentTypes = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8' };

function sendFile(response, file) {
  fs.readFile(file, (error, body) => {
    if (error) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': contentTypes[path.extname(file)] || 'application/octet-stream',
      'Content-Length': body.length,
      'Cache-Control': 'no-store',
    });
    response.end(body);
  });
}

function sendJson(response, value) {
  const body = Buffer.from(JSON.stringify(value));
  response.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': body.length });
  response.end(body);
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => resolve(Buffer.concat(chunks)));
    request.on('error', reject);
  });
}

/** One request to the store; resolves with { status, body }. */
function storeRequest(method, target, body) {
  return new Promise((resolve, reject) => {
    const request = http.request(storeOrigin + target, { method }, (response) => {
      readBody(response).then((data) => resolve({ status: response.statusCode, body: data }), reject);
    });
    request.on('error', reject);
    request.end(body);
  });
}

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

async function createUpload(request) {
  const { key, tempPath, parts } = JSON.parse(await readBody(request));
  const created = await storeRequest('POST', `/${bucket}/${key}?uploads`);
  const uploadId = /<UploadId>([^<]+)<\/UploadId>/.exec(created.body.toString())[1];
  uploads.set(uploadId, { key, bounce: sha256(fs.readFileSync(tempPath)) });
  const urls = [];
  for (let part = 1; part <= parts; ++part)
    urls.push(`${storeOrigin}/${bucket}/${key}?partNumber=${part}&uploadId=${encodeURIComponent(uploadId)}`);
  return { uploadId, urls };
}

async function completeUpload(request) {
  const { uploadId, etags } = JSON.parse(await readBody(request));
  const { key, bounce } = uploads.get(uploadId);
  const xml = '<CompleteMultipartUpload>'
    + etags.map((etag, i) => `<Part><PartNumber>${i + 1}</PartNumber><ETag>"${etag}"</ETag></Part>`).join('')
    + '</CompleteMultipartUpload>';
  const completed = await storeRequest('POST', `/${bucket}/${key}?uploadId=${encodeURIComponent(uploadId)}`, xml);
  const object = await storeRequest('GET', `/${bucket}/${key}`);
  return { status: completed.status, size: object.body.length, sameAsBounce: sha256(object.body) === bounce };
}

async function handle(request, response) {
  const url = new URL(request.url, 'http://127.0.0.1');

  if (request.method === 'GET' && url.pathname === '/')
    return sendFile(response, path.join(__dirname, 'index.html'));
  if (request.method === 'GET' && url.pathname === '/app.js')
    return sendFile(response, path.join(__dirname, 'app.js'));
  if (request.method === 'GET' && url.pathname.startsWith('/juce/'))
    return sendFile(response, path.join(library, path.basename(url.pathname)));
  if (request.method === 'GET' && url.pathname.startsWith('/tracks/'))
    return sendFile(response, path.join(options.tracks, path.basename(url.pathname)));
  if (request.method === 'GET' && url.pathname === '/settings')
    return sendFile(response, options.settings);
  if (request.method === 'POST' && url.pathname === '/upload/create')
    return sendJson(response, await createUpload(request));
  if (request.method === 'POST' && url.pathname === '/upload/complete')
    return sendJson(response, await completeUpload(request));

  if (request.method === 'POST' && url.pathname.startsWith('/report/')) {
    const file = path.join(reports, path.basename(url.pathname) + '.json');
    fs.writeFileSync(file + '.part', await readBody(request));
    fs.renameSync(file + '.part', file);
    response.writeHead(204).end();
    return;
  }

  response.writeHead(404).end();
}

const server = http.createServer((request, response) => {
  process.stderr.write(`${request.method} ${request.url}\n`);
  handle(request, response).catch((error) => {
    process.stderr.write(`${request.method} ${request.url}: ${error.stack}\n`);
    response.writeHead(500).end(String(error));
  });
});

store.run().then(({ port }) => {
  storeOrigin = `http://127.0.0.1:${port}`;
  server.listen(Number(options.port), '127.0.0.1', () => {
    fs.writeFileSync(path.join(work, 'ready.json'), JSON.stringify({ storePort: port }));
  });
});

process.on('SIGTERM', () => {
  server.close();
  store.close().finally(() => process.exit(0));
});
