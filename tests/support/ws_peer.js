// A WebSocket peer for the tests, on the npm package ws. Listens on
// 127.0.0.1 (a free port), prints {"port": N} as its first line, then one
// JSON line per thing it saw. The path of a connection picks its
// behaviour:
//   /echo                 echo every message with its type
//   /echo-quiet           the same without reporting the messages (benchmarks)
//   /ping-on-open?size=N&delay=MS  send a ping with N payload bytes (after MS), then echo
//   /close-on-open?code=C&reason=R   close with that code and reason
//   /drop-on-open         drop the TCP connection without a close frame
//   /drop-first           drop the first connection to this path, echo later ones
//   /flood?n=N            send N text messages "m1".."mN" at once, then echo
//   /burst?n=N            answer every text message M with N text messages M1..MN
//   /welcome?header=H     send {"token_seen": <the value of handshake header H>}, then echo
//   /huge-frame           announce a 1 GiB binary frame
//   /invalid-utf8         send a text frame that is not UTF-8
//   /deep-brackets?n=N    send one text message of N "[" followed by N "]", then echo
//   /refuse               answer the handshake with 401
//   /raw-proto?value=X    accept with Sec-WebSocket-Protocol X whatever was asked
//   /silent               accept TCP and never answer
// ?choose=X answers the subprotocol X (empty: none) instead of the first asked.
// Usage: node ws_peer.js [--tls CERT KEY [--client-ca CA]]
'use strict';

const http = require('http');
const https = require('https');
const fs = require('fs');
const crypto = require('crypto');
const { WebSocketServer } = require('ws');

const args = process.argv.slice(2);
let tls = null;
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--tls') {
    tls = { cert: fs.readFileSync(args[i + 1]), key: fs.readFileSync(args[i + 2]) };
    i += 2;
  } else if (args[i] === '--client-ca') {
    tls.ca = fs.readFileSync(args[i + 1]);
    tls.requestCert = true;
    tls.rejectUnauthorized = false;
    i += 1;
  }
}

function log(obj) { process.stdout.write(JSON.stringify(obj) + '\n'); }

let nextConn = 1;
const seenPaths = new Map();

const server = tls ? https.createServer(tls) : http.createServer();
server.on('request', (req, res) => { res.writeHead(404); res.end(); });

const wss = new WebSocketServer({
  noServer: true,
  handleProtocols: (protocols, req) => {
    const q = new URL(req.url, 'http://x').searchParams;
    if (q.has('choose')) return q.get('choose') || false;
    return protocols.values().next().value;
  },
});

function acceptKey(key) {
  return crypto.createHash('sha1').update(key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
}

server.on('upgrade', (req, socket, head) => {
  const conn = nextConn++;
  const url = new URL(req.url, 'http://x');
  const path = url.pathname;
  const count = (seenPaths.get(path) || 0) + 1;
  seenPaths.set(path, count);
  let clientCert = null;
  if (socket.getPeerCertificate) {
    const c = socket.getPeerCertificate();
    if (c && c.subject) clientCert = c.subject.CN;
  }
  log({ event: 'upgrade', conn, target: req.url, rawHeaders: req.rawHeaders,
        servername: socket.servername || null, clientCert });
  socket.on('error', () => {});

  if (path === '/refuse') {
    socket.end('HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
    return;
  }
  if (path === '/silent') return;
  if (path === '/raw-proto') {
    socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
                 'Sec-WebSocket-Accept: ' + acceptKey(req.headers['sec-websocket-key']) + '\r\n' +
                 'Sec-WebSocket-Protocol: ' + url.searchParams.get('value') + '\r\n\r\n');
    return;
  }
  wss.handleUpgrade(req, socket, head, (ws) => onConnection(ws, conn, path, url.searchParams, count, req.headers));
});

function onConnection(ws, conn, path, q, count, headers) {
  log({ event: 'open', conn, protocol: ws.protocol });
  ws.on('message', (data, isBinary) => {
    if (path === '/echo-quiet') return ws.send(data, { binary: isBinary });
    log({ event: 'message', conn, binary: isBinary,
          data: isBinary ? Buffer.from(data).toString('hex') : data.toString() });
    if (path === '/drop-first' && count === 1) return;
    if (path === '/burst') {
      const n = Number(q.get('n') || 0);
      for (let i = 1; i <= n; i++) ws.send(data.toString() + i);
      return;
    }
    ws.send(data, { binary: isBinary });
  });
  ws.on('ping', (data) => log({ event: 'ping', conn, data: Buffer.from(data).toString('hex') }));
  ws.on('pong', (data) => log({ event: 'pong', conn, data: Buffer.from(data).toString('hex') }));
  ws.on('close', (code, reason) => log({ event: 'close', conn, code, reason: reason.toString() }));
  ws.on('error', (e) => log({ event: 'error', conn, message: String(e && e.message) }));

  if (path === '/ping-on-open') {
    setTimeout(() => ws.ping(Buffer.alloc(Number(q.get('size') || 0), 0x61)), Number(q.get('delay') || 0));
  } else if (path === '/close-on-open') {
    ws.close(Number(q.get('code') || 1000), q.get('reason') || '');
  } else if (path === '/drop-on-open' || (path === '/drop-first' && count === 1)) {
    ws.terminate();
  } else if (path === '/flood') {
    const n = Number(q.get('n') || 0);
    for (let i = 1; i <= n; i++) ws.send('m' + i);
  } else if (path === '/welcome') {
    ws.send(JSON.stringify({ token_seen: headers[String(q.get('header') || '').toLowerCase()] || null }));
  } else if (path === '/huge-frame') {
    ws._socket.write(Buffer.from([0x82, 127, 0, 0, 0, 0, 0x40, 0, 0, 0]));
  } else if (path === '/deep-brackets') {
    const n = Number(q.get('n') || 0);
    ws.send('['.repeat(n) + ']'.repeat(n));
  } else if (path === '/invalid-utf8') {
    ws._socket.write(Buffer.from([0x81, 0x02, 0xc3, 0x28]));
  }
}

server.listen(0, '127.0.0.1', () => log({ port: server.address().port }));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
