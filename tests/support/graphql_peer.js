// A GraphQL server for the tests, on the npm packages graphql, graphql-ws
// and ws. Listens on 127.0.0.1 (a free port), prints {"port": N} as its
// first line, then one JSON line per thing it saw.
//
// HTTP (POST):
//   /graphql               the schema below, executed by graphql-js
//   /status500             500 with a JSON body holding only errors
//   /html                  200 with an HTML page
//   /introspection-errors  200 with data null and two errors
//   /empty                 200 with an empty body
// WebSocket (subprotocol graphql-transport-ws):
//   /graphql               graphql-ws serving the schema (subscriptions
//                          counter(to), tick(ms), and one with an error)
//   /no-ack                accepts connection_init and never answers
//   /ping-before-ack       sends ping {"n":1} before the ack, then serves
//                          like /close-after-subscribe
//   /close-after-subscribe acks, then closes normally on subscribe
//   /foreign-then-next     acks, then on subscribe sends frames for other
//                          ids, a binary frame, text that is no JSON, a
//                          frame of an unknown type, and one next and
//                          complete for the subscription's id
// Usage: node graphql_peer.js [--tls CERT KEY]
'use strict';

const http = require('http');
const https = require('https');
const fs = require('fs');
const { WebSocketServer } = require('ws');
const { buildSchema, graphql } = require('graphql');
const { useServer } = require('graphql-ws/lib/use/ws');

const args = process.argv.slice(2);
let tls = null;
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--tls') {
    tls = { cert: fs.readFileSync(args[i + 1]), key: fs.readFileSync(args[i + 2]) };
    i += 2;
  }
}

function log(obj) { process.stdout.write(JSON.stringify(obj) + '\n'); }

const schema = buildSchema(`
  "Anything with an id"
  interface Node { id: ID! }

  "A person"
  type User implements Node {
    id: ID!
    name: String!
    email: String @deprecated(reason: "use contact")
    contact: String
    role: Role!
    posts(first: Int = 10): [Post!]!
  }

  type Post implements Node { id: ID! title: String! }

  union SearchResult = User | Post

  enum Role { ADMIN USER GUEST @deprecated(reason: "no guests any more") }

  input UserInput { name: String! role: Role = USER }

  type Query {
    hello(name: String = "world"): String!
    user(id: ID!): User
    search(term: String!): [SearchResult!]!
    fail: String
  }

  type Mutation { createUser(input: UserInput!): User! }

  type Subscription {
    counter(to: Int!): Int!
    tick(ms: Int!): Int!
  }
`);

const users = [{ id: '1', name: 'Ada', role: 'ADMIN', contact: 'ada@example.test', posts: [{ id: 'p1', title: 'Engines' }] }];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const rootValue = {
  hello: ({ name }) => `Hello, ${name}!`,
  user: ({ id }) => users.find((u) => u.id === id) || null,
  search: ({ term }) => [
    ...users.filter((u) => u.name.includes(term)).map((u) => ({ ...u, __typename: 'User' })),
    ...users.flatMap((u) => u.posts).filter((p) => p.title.includes(term)).map((p) => ({ ...p, __typename: 'Post' })),
  ],
  fail: () => { throw new Error('this field always fails'); },
  createUser: ({ input }) => {
    const user = { id: String(users.length + 1), name: input.name, role: input.role, posts: [] };
    users.push(user);
    return user;
  },
  counter: async function* ({ to }) {
    for (let i = 1; i <= to; i++) yield { counter: i };
  },
  tick: async function* ({ ms }) {
    for (let i = 1; ; i++) {
      await sleep(ms);
      yield { tick: i };
    }
  },
};

const unionTypes = { resolveType: (v) => v.__typename };
schema.getType('SearchResult').resolveType = unionTypes.resolveType;
schema.getType('Node').resolveType = (v) => (v.title ? 'Post' : 'User');

const server = tls ? https.createServer(tls) : http.createServer();

function reply(res, status, type, body) {
  res.writeHead(status, { 'Content-Type': type });
  res.end(body);
}

server.on('request', (req, res) => {
  let body = '';
  req.on('data', (c) => { body += c; });
  req.on('end', async () => {
    log({ event: 'http', method: req.method, url: req.url, headers: req.headers, body });
    switch (req.url) {
      case '/status500':
        return reply(res, 500, 'application/json', JSON.stringify({ errors: [{ message: 'boom' }] }));
      case '/html':
        return reply(res, 200, 'text/html', '<!DOCTYPE html><html><head><title>Not GraphQL</title></head><body>' +
          'x'.repeat(400) + '</body></html>');
      case '/introspection-errors':
        return reply(res, 200, 'application/json',
          JSON.stringify({ data: null, errors: [{ message: 'first' }, { message: 'second' }] }));
      case '/empty':
        return reply(res, 200, 'application/json', '');
      case '/graphql': {
        let request;
        try { request = JSON.parse(body); } catch (e) { return reply(res, 400, 'text/plain', 'bad json'); }
        const result = await graphql({
          schema, source: request.query, rootValue,
          variableValues: request.variables, operationName: request.operationName,
        });
        return reply(res, 200, 'application/graphql-response+json; charset=utf-8', JSON.stringify(result));
      }
      default:
        return reply(res, 404, 'text/plain', 'not found');
    }
  });
});

let nextConn = 1;
const wsOptions = { noServer: true, handleProtocols: (protocols) => protocols.values().next().value };
const gqlWss = new WebSocketServer(wsOptions);
const rawWss = new WebSocketServer(wsOptions);

useServer({
  schema,
  roots: { subscription: rootValue, query: rootValue, mutation: rootValue },
  onConnect: (ctx) => { log({ event: 'gql-connect', payload: ctx.connectionParams ?? null }); },
  onSubscribe: (ctx, message) => { log({ event: 'gql-subscribe', id: message.id, payload: message.payload }); },
  onComplete: (ctx, message) => { log({ event: 'gql-complete', id: message.id }); },
}, gqlWss);

function rawPeer(ws, path, conn) {
  ws.on('message', (data, isBinary) => {
    const text = data.toString();
    log({ event: 'message', conn, path, data: text });
    let msg;
    try { msg = JSON.parse(text); } catch (e) { return; }
    if (msg.type === 'connection_init') {
      if (path === '/no-ack') return;
      if (path === '/ping-before-ack') ws.send(JSON.stringify({ type: 'ping', payload: { n: 1 } }));
      else ws.send(JSON.stringify({ type: 'connection_ack' }));
    } else if (msg.type === 'pong' && path === '/ping-before-ack') {
      ws.send(JSON.stringify({ type: 'connection_ack' }));
    } else if (msg.type === 'subscribe') {
      if (path === '/foreign-then-next') {
        ws.send(JSON.stringify({ type: 'next', id: 'other', payload: { data: { n: -1 } } }));
        ws.send(JSON.stringify({ type: 'error', id: 'other', payload: [{ message: 'not yours' }] }));
        ws.send(JSON.stringify({ type: 'complete', id: 'other' }));
        ws.send(Buffer.from('{"type":"complete","id":"' + msg.id + '"}'), { binary: true });
        ws.send('this is not JSON');
        ws.send(JSON.stringify({ type: 'Next', id: msg.id, payload: {} }));
        ws.send(JSON.stringify({ id: msg.id, payload: { data: { n: 1 } }, type: 'next' }));
        ws.send(JSON.stringify({ type: 'complete', id: msg.id }));
      } else {
        ws.close(1000, 'bye');
      }
    }
  });
}

server.on('upgrade', (req, socket, head) => {
  const conn = nextConn++;
  const path = new URL(req.url, 'http://x').pathname;
  log({ event: 'upgrade', conn, target: req.url, rawHeaders: req.rawHeaders, servername: socket.servername || null });
  socket.on('error', () => {});
  const target = path === '/graphql' ? gqlWss : rawWss;
  target.handleUpgrade(req, socket, head, (ws) => {
    ws.on('close', (code, reason) => log({ event: 'closed', conn, path, code, reason: reason.toString() }));
    ws.on('ping', () => log({ event: 'ping', conn, path }));
    if (target === rawWss) rawPeer(ws, path, conn);
    else target.emit('connection', ws, req);
  });
});

server.listen(0, '127.0.0.1', () => log({ port: server.address().port }));

// The peer ends with its standard input, so it never outlives a test.
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
