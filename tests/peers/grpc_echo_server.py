#!/usr/bin/env python3
"""The gRPC peer of the tests: the Echo service of tests/fixtures/proto/peer_echo.proto, served on
127.0.0.1 with a free port (printed as "PORT <n>"), plaintext or TLS with the given certificate.
Messages are read and written by hand on the wire, so no generated code is needed."""
import sys
import time
from concurrent import futures

import grpc


def varint(value):
    out = bytearray()
    value &= (1 << 64) - 1
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def read_varint(data, pos):
    shift = 0
    value = 0
    while True:
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, pos


def decode_req(data):
    name, count, pos = "", 0, 0
    while pos < len(data):
        key, pos = read_varint(data, pos)
        number, wire = key >> 3, key & 7
        if wire == 2:
            length, pos = read_varint(data, pos)
            if number == 1:
                name = data[pos:pos + length].decode("utf-8")
            pos += length
        elif wire == 0:
            value, pos = read_varint(data, pos)
            if number == 2:
                count = value if value < (1 << 63) else value - (1 << 64)
        else:
            raise ValueError("unexpected wire type")
    return name, count


def encode_resp(text, index):
    out = b""
    if text:
        raw = text.encode("utf-8")
        out += b"\x0a" + varint(len(raw)) + raw
    if index:
        out += b"\x10" + varint(index)
    return out


def metadata_text(context):
    # Binary ("-bin") values arrive as the bytes grpcio decoded from the wire: shown in hex.
    def text(v):
        return "hex:" + v.hex() if isinstance(v, bytes) else v
    return ",".join(f"{k}={text(v)}" for k, v in sorted(context.invocation_metadata())
                    if k.startswith("x-"))


def say(request, context):
    name, _ = decode_req(request)
    context.send_initial_metadata((("x-peer", "echo"), ("x-peer-bin", b"\x00\xffok")))
    context.set_trailing_metadata((("x-request-id", "r-1"),))
    return encode_resp(f"hola {name}|{metadata_text(context)}", 1)


def stream(request, context):
    name, count = decode_req(request)
    for i in range(count):
        yield encode_resp(f"{name}#{i}", i + 1)


def collect(request_iterator, context):
    names = [decode_req(r)[0] for r in request_iterator]
    return encode_resp("+".join(names), len(names))


def missing(request, context):
    context.set_trailing_metadata((("x-request-id", "r-404"),))
    context.abort(grpc.StatusCode.NOT_FOUND, "no existe")


def slow(request, context):
    # Outlives any deadline the tests set; ends as soon as the client gives up.
    while context.is_active():
        time.sleep(0.02)
    return encode_resp("late", 0)


def stamp(request, context):
    # google.protobuf.Timestamp 2024-05-01T12:00:00Z: seconds = 1714564800.
    return b"\x08" + varint(1714564800)


def main():
    handlers = {
        "Say": grpc.unary_unary_rpc_method_handler(say),
        "Stream": grpc.unary_stream_rpc_method_handler(stream),
        "Collect": grpc.stream_unary_rpc_method_handler(collect),
        "Missing": grpc.unary_unary_rpc_method_handler(missing),
        "Slow": grpc.unary_unary_rpc_method_handler(slow),
        "Stamp": grpc.unary_unary_rpc_method_handler(stamp),
    }
    server = grpc.server(futures.ThreadPoolExecutor(max_workers=8))
    server.add_generic_rpc_handlers((grpc.method_handlers_generic_handler("peer.echo.Echo", handlers),))
    if len(sys.argv) == 3:
        with open(sys.argv[1], "rb") as f:
            cert = f.read()
        with open(sys.argv[2], "rb") as f:
            key = f.read()
        port = server.add_secure_port("127.0.0.1:0", grpc.ssl_server_credentials(((key, cert),)))
    else:
        port = server.add_insecure_port("127.0.0.1:0")
    server.start()
    print(f"PORT {port}", flush=True)
    # Ends when the test closes our standard input.
    sys.stdin.read()
    server.stop(0)


if __name__ == "__main__":
    main()
