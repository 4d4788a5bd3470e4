# A PTSL service on Python's gRPC stack (grpcio, gRPC's C core underneath), a third real gRPC
# server for the HTTP/2 client: its keepalive, flow control and shutdown are those of the C core
# as Python services configure it. It serves the same log and script rules as
# ptsl-node-server.js, which describes them.
#
#   /usr/bin/python3 ptsl-python-server.py --proto FILE [--port N] [--log FILE] [--script FILE]
#                                          [--keepalive-ms N] [--max-idle-ms N]
#
# Prints "PORT <n>" once it accepts calls. --keepalive-ms makes the server PING every connection
# that often, also while a call waits for its answer. --max-idle-ms closes a connection that
# carried no call for that long (grpc.max_connection_idle_ms). SIGTERM shuts the server down gracefully:
# calls in progress are answered first, within a second, as the C++ simulator does.

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from concurrent import futures

import grpc

options = {'port': '0', 'log': None, 'script': None, 'proto': None, 'keepalive-ms': '0', 'max-idle-ms': '0'}
for i in range(1, len(sys.argv) - 1, 2):
    options[sys.argv[i].lstrip('-')] = sys.argv[i + 1]

# The message classes, compiled from the same .proto the other servers use.
generated = tempfile.mkdtemp(prefix='ptsl-python-')
proto = os.path.abspath(options['proto'])
subprocess.run(['protoc', '--proto_path=' + os.path.dirname(proto), '--python_out=' + generated, proto], check=True)
sys.path.insert(0, generated)
import ptsl_pb2  # noqa: E402

lock = threading.Lock()
script_text = None
rules = []


def take_rule(command):
    global script_text, rules
    with lock:
        if options['script']:
            with open(options['script'], encoding='utf-8') as f:
                text = f.read()
            if text != script_text:
                script_text = text
                rules = [dict({'times': -1}, **rule) for rule in json.loads(text).get('rules', [])]
        for rule in rules:
            if rule.get('command') == command and rule['times'] != 0:
                if rule['times'] > 0:
                    rule['times'] -= 1
                return rule
        return {}


# A small session: registration, session name, transport and markers.
session = {'registrations': 0, 'playing': False, 'markers': [], 'next_marker': 1}


def answer(command, body):
    def reply(value):
        return 3, json.dumps(value), ''

    def failure(kind, message):
        return 4, '', json.dumps({'command_error_type': kind, 'command_error_message': message})

    try:
        parsed = json.loads(body) if body else {}
    except ValueError:
        return failure('PT_InvalidParameter', 'not JSON')

    with lock:
        if command == 70:
            session['registrations'] += 1
            return reply({'session_id': 'python-%d-%d' % (int(time.time() * 1000), session['registrations'])})
        if command == 42:
            return reply({'session_name': 'Python Session'})
        if command == 59:
            return reply({'current_setting': 'TS_TransportPlaying' if session['playing'] else 'TS_TransportStopped'})
        if command == 64:
            session['playing'] = not session['playing']
            return reply({})
        if command == 69:
            return reply({'memory_locations': session['markers']})
        if command == 71:
            if not isinstance(parsed.get('name'), str) or parsed['name'] == '':
                return failure('PT_InvalidParameter', 'a marker needs a name')
            session['markers'].append(dict({'number': session['next_marker']}, **parsed))
            session['next_marker'] += 1
            return reply({})
        if command == 61:
            if not isinstance(parsed.get('location_list'), list):
                return failure('PT_InvalidParameter', 'location_list must be an array')
            wanted = set(parsed['location_list'])
            before = len(session['markers'])
            session['markers'] = [m for m in session['markers'] if m['number'] not in wanted]
            cleared = before - len(session['markers'])
            return reply({'success_count': cleared, 'failure_count': len(parsed['location_list']) - cleared})
    return failure('PT_UnknownCommand', 'command %d is not simulated' % command)


def send_grpc_request(request, context):
    header = request.header
    body = request.request_body_json

    if options['log']:
        with lock, open(options['log'], 'a', encoding='utf-8') as log:
            log.write(json.dumps({'command': header.command, 'task_id': header.task_id, 'version': header.version,
                                  'version_minor': header.version_minor, 'session_id': header.session_id,
                                  'body': body}) + '\n')

    rule = take_rule(header.command)

    if rule.get('delay_ms', 0) > 0:
        time.sleep(rule['delay_ms'] / 1000.0)

    if 'grpc_status' in rule:
        code = next(c for c in grpc.StatusCode if c.value[0] == rule['grpc_status'])
        context.abort(code, rule.get('grpc_message', ''))

    if any(key in rule for key in ('status', 'body', 'error')):
        status, text, error = rule.get('status', 3), rule.get('body', ''), rule.get('error', '')
    else:
        status, text, error = answer(header.command, body)

    return ptsl_pb2.Response(header=ptsl_pb2.ResponseHeader(task_id=header.task_id, command=header.command, status=status),
                             response_body_json=text, response_error_json=error)


server_options = [('grpc.max_receive_message_length', 64 * 1024 * 1024)]
keepalive = int(options['keepalive-ms'])
if keepalive > 0:
    # PINGs at that interval for as long as a call lasts, however little data moves.
    server_options += [('grpc.keepalive_time_ms', keepalive),
                       ('grpc.keepalive_permit_without_calls', 1),
                       ('grpc.http2.max_pings_without_data', 0),
                       ('grpc.http2.min_time_between_pings_ms', keepalive),
                       ('grpc.http2.min_ping_interval_without_data_ms', keepalive)]

if int(options['max-idle-ms']) > 0:
    server_options += [('grpc.max_connection_idle_ms', int(options['max-idle-ms']))]

server = grpc.server(futures.ThreadPoolExecutor(max_workers=8), options=server_options)
handler = grpc.unary_unary_rpc_method_handler(send_grpc_request,
                                             request_deserializer=ptsl_pb2.Request.FromString,
                                             response_serializer=ptsl_pb2.Response.SerializeToString)
server.add_generic_rpc_handlers((grpc.method_handlers_generic_handler('ptsl.PTSL', {'SendGrpcRequest': handler}),))
port = server.add_insecure_port('127.0.0.1:%d' % int(options['port']))
if port == 0:
    sys.stderr.write('ptsl-python-server: cannot listen on 127.0.0.1:%s\n' % options['port'])
    sys.exit(1)

stopped = threading.Event()
signal.signal(signal.SIGTERM, lambda *_: stopped.set())
server.start()
sys.stdout.write('PORT %d\n' % port)
sys.stdout.flush()

while not stopped.wait(1.0):
    pass

server.stop(grace=1).wait()
shutil.rmtree(generated, ignore_errors=True)
