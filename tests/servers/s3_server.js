#!/usr/bin/env node
// s3rver (an S3-compatible server) on 127.0.0.1 for the launcher's tests, with a request log:
//   node s3_server.js DATA_DIR PORT LOG_FILE
// Each answered request is one JSON line in LOG_FILE: method, url, range (the Range header or
// null), status, bytes (of the body sent) and type (Content-Type). "listening PORT" on stdout
// once it takes connections. s3rver comes from the npm registry (npm install -g s3rver);
// NODE_PATH names the global modules folder.
//
// s3rver answers a Range header of several ranges with one range (from the first start to the
// object's end). S3 itself answers such a request with the whole object (200): while the file
// WHOLE_MARK (DATA_DIR + ".several-ranges-whole") exists, such a header is taken away before
// s3rver sees the request, so that it answers so too. The log keeps the header as it came.
'use strict';

const fs = require('fs');
const http = require('http');
const S3rver = require('s3rver');

const [directory, port, logFile] = process.argv.slice(2);
const log = fs.openSync(logFile, 'a');
const wholeMark = directory.replace(/\/+$/, '') + '.several-ranges-whole';

const s3 = new S3rver({
  directory,
  silent: true,
  // The tests upload with awscli's V4 signatures, which s3rver checks only in part.
  allowMismatchedSignatures: true,
  vhostBuckets: false,
});
const handle = s3.callback();

const server = http.createServer((req, res) => {
  const range = req.headers['range'] || null;
  if (range && range.includes(',') && fs.existsSync(wholeMark)) delete req.headers['range'];
  let bytes = 0;
  const write = res.write.bind(res);
  const end = res.end.bind(res);
  res.write = (chunk, ...rest) => {
    if (chunk) bytes += Buffer.byteLength(chunk);
    return write(chunk, ...rest);
  };
  res.end = (chunk, ...rest) => {
    if (chunk && typeof chunk !== 'function') bytes += Buffer.byteLength(chunk);
    return end(chunk, ...rest);
  };
  const record = (finished) => {
    fs.writeSync(log, JSON.stringify({
      method: req.method,
      url: req.url,
      range,
      status: res.statusCode,
      bytes,
      type: res.getHeader('content-type') || null,
      finished,
    }) + '\n');
  };
  res.on('finish', () => record(true));
  res.on('close', () => { if (!res.writableFinished) record(false); });
  handle(req, res);
});
server.listen(Number(port), '127.0.0.1', () => {
  process.stdout.write('listening ' + server.address().port + '\n');
});
process.on('SIGTERM', () => server.close(() => process.exit(0)));
