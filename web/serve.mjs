// A static file server for the built site, bound to the loopback address only. The tests and
// the benchmark start it on a free port; scripts/web.sh on 8080 or its --port.
import { createReadStream } from 'node:fs';
import { stat } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.sf2': 'application/octet-stream',
  '.txt': 'text/plain; charset=utf-8',
};

// Resolves with the listening server; its address().port is the port used (0: a free one).
export function startServer(root, port = 0, host = '127.0.0.1') {
  const base = path.resolve(root);
  const server = http.createServer(async (request, response) => {
    try {
      const url = new URL(request.url, 'http://localhost');
      let file = path.resolve(base, '.' + decodeURIComponent(url.pathname));
      // Nothing outside the site is served, whatever the path says.
      if (file !== base && !file.startsWith(base + path.sep)) throw new Error('outside');
      let info = await stat(file);
      if (info.isDirectory()) {
        file = path.join(file, 'index.html');
        info = await stat(file);
      }
      if (request.method !== 'GET' && request.method !== 'HEAD') {
        response.writeHead(405).end();
        return;
      }
      response.writeHead(200, {
        'Content-Type': types[path.extname(file)] || 'application/octet-stream',
        'Content-Length': info.size,
        'Cache-Control': 'no-cache',
      });
      if (request.method === 'HEAD') {
        response.end();
        return;
      }
      createReadStream(file).pipe(response);
    } catch {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve(server));
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = process.argv[2] || 'build/web/site';
  const port = Number(process.argv[3] || 8080);
  let server;
  try {
    server = await startServer(root, port);
  } catch (error) {
    // One line, not a stack trace: the usual cause is another server on the port.
    const reason = error.code === 'EADDRINUSE' ? 'the port is in use (scripts/web.sh --port N picks another)'
                 : error.code === 'EACCES' ? 'permission denied' : error.message;
    console.error(`luminax: cannot serve on 127.0.0.1:${port}: ${reason}`);
    process.exit(1);
  }
  console.log(`luminax: serving ${root} on http://127.0.0.1:${server.address().port}/ (Ctrl+C ends)`);
}
