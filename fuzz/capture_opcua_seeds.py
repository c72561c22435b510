#!/usr/bin/env python3
"""Records node-opcua sessions with the real tool as seeds of opcua_message_fuzz.

Starts kav-scale-sim and kav-setup (headless, OPC UA on a free loopback port) in a scratch
folder, puts a relay in front of the server that keeps what each client connection sends, and
runs tests/opcua/opcua-client.js through it. Each connection's bytes become one seed
(seed-node-<command>-<n>), and broken copies of the method call's session (a few kB, within
what scripts/fuzz lets the fuzzer make) are written beside them (seed-broken-*). The target puts the channel's and the session's ids of its own server into the
recorded chunks, so the seeds reach the services although they were recorded elsewhere.

usage: capture_opcua_seeds.py KAV_SETUP KAV_SCALE_SIM
(node-opcua as scripts/install-node-opcua put it, or where KAV_NODE_OPCUA says)
"""
import os
import pathlib
import selectors
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
TOP = HERE.parent
CORPUS = HERE / "corpus" / "opcua_message_fuzz"
CLIENT = TOP / "tests" / "opcua" / "opcua-client.js"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(condition, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.05)
    raise SystemExit(f"capture: {what} within {seconds} s")


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
        return True
    except OSError:
        return False


class Relay(threading.Thread):
    """Passes each client connection on to the server and keeps what the client sent."""

    def __init__(self, server_port):
        super().__init__(daemon=True)
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.server_port = server_port
        self.recorded = []
        self.active = 0
        self.lock = threading.Lock()

    def run(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.active += 1
            threading.Thread(target=self.relay, args=(client,), daemon=True).start()

    def relay(self, client):
        server = socket.create_connection(("127.0.0.1", self.server_port))
        sent = bytearray()
        selector = selectors.DefaultSelector()
        selector.register(client, selectors.EVENT_READ, server)
        selector.register(server, selectors.EVENT_READ, client)
        open_ends = 2
        while open_ends:
            for key, _ in selector.select(timeout=30):
                data = key.fileobj.recv(65536)
                if not data:
                    selector.unregister(key.fileobj)
                    open_ends -= 1
                    try:
                        key.data.shutdown(socket.SHUT_WR)
                    except OSError:
                        pass
                    continue
                if key.fileobj is client:
                    sent += data
                key.data.sendall(data)
        client.close()
        server.close()
        with self.lock:
            self.recorded.append(bytes(sent))
            self.active -= 1

    def idle(self):
        with self.lock:
            return self.active == 0


def chunks(data):
    at = 0
    while at + 8 <= len(data):
        size = struct.unpack_from("<I", data, at + 4)[0]
        if size < 8 or at + size > len(data):
            break
        yield data[at:at + size]
        at += size


def broken_copies(session):
    """Broken copies of a recorded session: cut, changed sizes, chunks out of order."""
    parts = list(chunks(session))
    copies = {
        "cut-in-a-chunk": session[:len(parts[0]) + len(parts[1]) // 2],
        "size-too-large": session[:4] + struct.pack("<I", 0xFFFFFF00) + session[8:],
        "size-too-small": session[:4] + struct.pack("<I", 7) + session[8:],
        "no-hello": b"".join(parts[1:]),
        "open-twice": b"".join(parts[:2] + parts[1:]),
        "requests-before-open": parts[0] + b"".join(parts[2:]) + parts[1],
        "abort-chunks": b"".join(p[:3] + b"A" + p[4:] if p[:3] == b"MSG" else p for p in parts),
        "intermediate-chunks": b"".join(p[:3] + b"C" + p[4:] if p[:3] == b"MSG" else p
                                        for p in parts),
        "bytes-flipped": bytes(b ^ 0x5A if i % 97 == 13 else b for i, b in enumerate(session)),
    }
    return copies


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    kav_setup, scale_sim = (str(pathlib.Path(p).resolve()) for p in sys.argv[1:3])
    with tempfile.TemporaryDirectory(prefix="kav-capture-") as scratch:
        scratch = pathlib.Path(scratch)
        link = scratch / "scale"
        sim = subprocess.Popen([scale_sim, "--link", str(link), "--rate", "10", "--decimals",
                                "2"], cwd=scratch, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        tool = None
        try:
            wait_for(link.is_symlink, 10, "no simulated scale")
            sim.stdin.write(b"load 1234\n")
            sim.stdin.flush()
            feed_port, opcua_port = free_port(), free_port()
            (scratch / "kav-com.xml").write_text(
                '<?xml version="1.0" encoding="UTF-8"?>\n<settings><basic>'
                "<language>en</language><unit>kg</unit>"
                f"<comport>{link}</comport><channel>01</channel><baudrate>9600</baudrate>"
                f"<folder>{scratch}</folder><loginterval>0</loginterval>"
                "<logonlyaftermotion>False</logonlyaftermotion></basic><extended>"
                f"<feed><port>{feed_port}</port><bind>127.0.0.1</bind></feed>"
                f"<opcua><port>{opcua_port}</port></opcua></extended></settings>\n")
            environment = {k: v for k, v in os.environ.items()
                           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
            tool = subprocess.Popen([kav_setup, "--headless"], cwd=scratch, env=environment,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: listening(opcua_port), 20, "no OPC UA server")
            relay = Relay(opcua_port)
            relay.start()
            endpoint = f"opc.tcp://127.0.0.1:{relay.port}"
            commands = [["read"], ["subscribe", "--count", "3"], ["call", "SetTare"],
                        ["endpoints"]]
            sessions = {}
            for command in commands:
                before = len(relay.recorded)
                subprocess.run(["node", str(CLIENT), endpoint] + command, cwd=scratch,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
                # A connection's record is kept once both of its ends closed.
                wait_for(relay.idle, 10, "connections still open")
                with relay.lock:
                    sessions[command[0]] = relay.recorded[before:]
        finally:
            for process in (tool, sim):
                if process is not None:
                    process.terminate()
                    process.wait(timeout=10)
    CORPUS.mkdir(parents=True, exist_ok=True)
    for name, recorded in sessions.items():
        for n, data in enumerate(recorded):
            if not data:
                continue
            (CORPUS / f"seed-node-{name}-{n}").write_bytes(data)
            print(f"seed-node-{name}-{n}: {len(data)} bytes, "
                  f"{' '.join(c[:4].decode('latin-1') for c in chunks(data))}")
    call = max(sessions["call"], key=len)
    for name, data in broken_copies(call).items():
        (CORPUS / f"seed-broken-{name}").write_bytes(data)
        print(f"seed-broken-{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
