// A PTSL service on Node.js's own gRPC stack (@grpc/grpc-js), the second real gRPC server the
// HTTP/2 client is tested against: its frame sizes, flow control and shutdown are those of a
// widely used server, not of the C++ one the simulator is built on.
//
//   node ptsl-node-server.js --proto FILE [--port N] [--log FILE] [--script FILE] [--keepalive-ms N]
//                            [--max-idle-ms N]
//
// Prints "PORT <n>" once it accepts calls. --log appends every request as one JSON object a line
// ({"command", "task_id", "version", "version_minor", "session_id", "body"}). --script holds
// {"rules": [...]} read again on every request; a rule applies to one "command" and may give
// "times", "delay_ms", "status"/"body"/"error" or "grpc_status"/"grpc_message", as the
// simulator's do. --keepalive-ms makes the server PING every connection that often, also while a
// call waits for its answer. --max-idle-ms closes a connection that carried no call for that long
// (grpc.max_connection_idle_ms: a GOAWAY, then the close). SIGTERM shuts the server down gracefully: calls in progress are answered
// first, within a second.
'use strict';

const fs = require('fs');
const grpc = require('@grpc/grpc-js');
const protoLoader = require('@grpc/proto-loader');

const options = { port: 0, log: null, script: null, proto: null, 'keepalive-ms': 0, 'max-idle-ms': 0 };
for (let i = 2; i + 1 < process.argv.length; i += 2)
  options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

const definition = protoLoader.loadSync(options.proto, { keepCase: true, defaults: true });
const ptsl = grpc.loadPackageDefinition(definition).ptsl;

// The script file's rules, with their remaining uses, reloaded whenever its text changes.
let scriptText = null;
let rules = [];

function takeRule(command) {
  if (options.script) {
    const text = fs.readFileSync(options.script, 'utf8');
    if (text !== scriptText) {
      scriptText = text;
      rules = (JSON.parse(text).rules || []).map((rule) => ({ times: -1, ...rule }));
    }
  }
  const rule = rules.find((r) => r.command === command && r.times !== 0);
  if (rule && rule.times > 0)
    rule.times -= 1;
  return rule;
}

// A small session: registration, session name, transport and markers.
const session = { registrations: 0, playing: false, markers: [], nextMarker: 1 };

function answer(command, body) {
  const reply = (object) => ({ status: 3, body: JSON.stringify(object), error: '' });
  const failure = (type, message) => ({
    status: 4, body: '', error: JSON.stringify({ command_error_type: type, command_error_message: message }),
  });
  let parsed = {};
  try { parsed = body ? JSON.parse(body) : {}; } catch (e) { return failure('PT_InvalidParameter', 'not JSON'); }

  switch (command) {
    case 70: return reply({ session_id: `node-${Date.now()}-${++session.registrations}` });
    case 42: return reply({ session_name: 'Node Session' });
    case 59: return reply({ current_setting: session.playing ? 'TS_TransportPlaying' : 'TS_TransportStopped' });
    case 64: session.playing = !session.playing; return reply({});
    case 69: return reply({ memory_locations: session.markers });
    case 71:
      if (typeof parsed.name !== 'string' || parsed.name === '')
        return failure('PT_InvalidParameter', 'a marker needs a name');
      session.markers.push({ number: session.nextMarker++, ...parsed });
      return reply({});
    case 61: {
      if (!Array.isArray(parsed.location_list))
        return failure('PT_InvalidParameter', 'location_list must be an array');
      const wanted = new Set(parsed.location_list);
      const before = session.markers.length;
      session.markers = session.markers.filter((m) => !wanted.has(m.number));
      const cleared = before - session.markers.length;
      return reply({ success_count: cleared, failure_count: parsed.location_list.length - cleared });
    }
    default: return failure('PT_UnknownCommand', `command ${command} is not simulated`);
  }
}

function sendGrpcRequest(call, callback) {
  const header = call.request.header || {};
  const body = call.request.request_body_json || '';

  if (options.log) {
    fs.appendFileSync(options.log, JSON.stringify({
      command: header.command, task_id: header.task_id, version: header.version,
      version_minor: header.version_minor, session_id: header.session_id, body,
    }) + '\n');
  }

  const rule = takeRule(header.command) || {};

  const respond = () => {
    if (rule.grpc_status !== undefined) {
      callback({ code: rule.grpc_status, details: rule.grpc_message || '' });
      return;
    }
    const result = (rule.status !== undefined || rule.body !== undefined || rule.error !== undefined)
      ? { status: rule.status !== undefined ? rule.status : 3, body: rule.body || '', error: rule.error || '' }
      : answer(header.command, body);
    callback(null, {
      header: { task_id: header.task_id, command: header.command, status: result.status },
      response_body_json: result.body,
      response_error_json: result.error,
    });
  };

  if (rule.delay_ms > 0)
    setTimeout(respond, rule.delay_ms);
  else
    respond();
}

const keepalive = Number(options['keepalive-ms']);
const maxIdle = Number(options['max-idle-ms']);
const serverOptions = {};
if (keepalive > 0)
  serverOptions['grpc.keepalive_time_ms'] = keepalive;
if (maxIdle > 0)
  serverOptions['grpc.max_connection_idle_ms'] = maxIdle;
const server = new grpc.Server(serverOptions);
server.addService(ptsl.PTSL.service, { SendGrpcRequest: sendGrpcRequest });
server.bindAsync(`127.0.0.1:${options.port}`, grpc.ServerCredentials.createInsecure(), (error, port) => {
  if (error) {
    process.stderr.write(`ptsl-node-server: ${error.message}\n`);
    process.exit(1);
  }
  process.stdout.write(`PORT ${port}\n`);
});

// As the C++ simulator: calls in progress get a second to finish, then every connection closes,
// also one whose client never reads the GOAWAY.
process.on('SIGTERM', () => {
  server.tryShutdown(() => process.exit(0));
  setTimeout(() => { server.forceShutdown(); process.exit(0); }, 1000);
});
