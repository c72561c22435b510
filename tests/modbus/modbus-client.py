#!/usr/bin/python3
# A Modbus TCP client for the tests, on Debian's pymodbus (a client nobody here wrote): reads,
# writes and many clients polling at once, each result one JSON line on stdout.
#
#   modbus-client.py HOST PORT [--unit N] [--timeout S] read input|holding ADDRESS COUNT
#   modbus-client.py HOST PORT [--unit N] [--timeout S] write ADDRESS VALUE [--multiple]
#   modbus-client.py HOST PORT [--unit N] [--timeout S] poll CLIENTS ROUNDS
#   modbus-client.py HOST PORT [--unit N] [--timeout S] watch SECONDS
#
# read:  {"registers": [...]} or {"exception": CODE}
# write: {"written": true} or {"exception": CODE}
# poll:  CLIENTS connections, each reading the whole map ROUNDS times at the same time:
#        {"clients": N, "answered": N, "failed": N, "slowest_ms": N, "errors": [...]}
# watch: the map read every 50 ms: {"watching": true} at the first read with bit 0 (live) set,
#        then {"deadAt": EPOCH_MS, "registers": [...]} at the first without it
# No answer at all: {"error": "..."} and exit code 1.
import argparse
import json
import logging
import sys
import threading
import time

from pymodbus.client import ModbusTcpClient
from pymodbus.pdu import ExceptionResponse

MAP_SIZE = 19


def connected(args):
    client = ModbusTcpClient(args.host, port=args.port, timeout=args.timeout, retries=0)
    if not client.connect():
        raise ConnectionError(f"no connection to {args.host}:{args.port}")
    return client


def outcome(response, ok):
    if isinstance(response, ExceptionResponse):
        return {"exception": response.exception_code}
    if response is None or response.isError():
        return {"error": str(response)}
    return ok(response)


def read(client, table, address, count, unit):
    call = client.read_input_registers if table == "input" else client.read_holding_registers
    return outcome(call(address, count, slave=unit), lambda r: {"registers": list(r.registers)})


def write(client, address, value, multiple, unit):
    if multiple:
        response = client.write_registers(address, [value], slave=unit)
    else:
        response = client.write_register(address, value, slave=unit)
    return outcome(response, lambda r: {"written": True})


def poll(args):
    # Every client connects first, then all read at once.
    clients = [connected(args) for _ in range(args.clients)]
    start = threading.Barrier(len(clients))
    lock = threading.Lock()
    summary = {"clients": len(clients), "answered": 0, "failed": 0, "slowest_ms": 0, "errors": []}

    def run(client):
        start.wait()
        for _ in range(args.rounds):
            began = time.monotonic()
            try:
                result = read(client, "input", 0, MAP_SIZE, args.unit)
            except Exception as error:  # pymodbus raises on a connection that ends
                result = {"error": repr(error)}
            took = round((time.monotonic() - began) * 1000)
            with lock:
                summary["slowest_ms"] = max(summary["slowest_ms"], took)
                if len(result.get("registers", [])) == MAP_SIZE:
                    summary["answered"] += 1
                else:
                    summary["failed"] += 1
                    summary["errors"].append(result)

    threads = [threading.Thread(target=run, args=(client,)) for client in clients]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for client in clients:
        client.close()
    return summary


def watch(args):
    client = connected(args)
    deadline = time.monotonic() + args.seconds
    watching = False
    while time.monotonic() < deadline:
        result = read(client, "input", 0, MAP_SIZE, args.unit)
        registers = result.get("registers")
        if registers is None:
            return result
        live = registers[9] & 1 != 0
        if live and not watching:
            watching = True
            print(json.dumps({"watching": True}), flush=True)
        elif not live and watching:
            return {"deadAt": time.time() * 1000, "registers": registers}
        time.sleep(0.05)
    return {"error": "bit 0 stayed " + ("set" if watching else "clear")}


def main():
    logging.disable(logging.CRITICAL)
    parser = argparse.ArgumentParser(prog="modbus-client.py")
    parser.add_argument("host")
    parser.add_argument("port", type=int)
    parser.add_argument("--unit", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=3)
    commands = parser.add_subparsers(dest="command", required=True)
    reading = commands.add_parser("read")
    reading.add_argument("table", choices=["input", "holding"])
    reading.add_argument("address", type=int)
    reading.add_argument("count", type=int)
    writing = commands.add_parser("write")
    writing.add_argument("address", type=int)
    writing.add_argument("value", type=int)
    writing.add_argument("--multiple", action="store_true")
    polling = commands.add_parser("poll")
    polling.add_argument("clients", type=int)
    polling.add_argument("rounds", type=int)
    watching = commands.add_parser("watch")
    watching.add_argument("seconds", type=float)
    args = parser.parse_args()

    try:
        if args.command == "poll":
            result = poll(args)
        elif args.command == "watch":
            result = watch(args)
        else:
            client = connected(args)
            if args.command == "read":
                result = read(client, args.table, args.address, args.count, args.unit)
            else:
                result = write(client, args.address, args.value, args.multiple, args.unit)
            client.close()
    except Exception as error:
        result = {"error": repr(error)}
    print(json.dumps(result), flush=True)
    return 1 if "error" in result else 0


if __name__ == "__main__":
    sys.exit(main())
