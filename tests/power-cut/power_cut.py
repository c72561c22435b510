#!/usr/bin/env python3
"""The host's side of the power-cut check (run-power-cut-test prepares the images and starts it).

Each cut: a fresh ext4 data disk with the tool's settings, the guest booted with QEMU in one
scenario (a read-out with delete, logging, journal Prints), its console and its feed followed
from here, QEMU killed with SIGKILL at a moment after the scenario's event, then the guest booted
again on the same disk to check: the tool there mends at start, the feed serves its history,
the guest stops it and powers off, and the disk's files are read here with debugfs.

The events the cut is timed from:
  readout  the scale got the delete: the simulated scale's "sim: delete" on its standard error;
           the tool runs `kav-setup --read-out --delete` with a scale of POWER_CUT_RECORDS
           (2000) records, one in five malformed;
  logging  the first record the feed client was served (/api/events, datalogger every second);
  print    the first journal row the feed client was served (a Print every 2 s, the datalogger
           beside it).

What must hold after every cut:
  - a read-out saved in a run whose delete was sent is whole under its name, with as many rows
    as the tool counted ("<N> dataset(s) received", then "data saved in /data/<name>.csv");
  - every record and journal entry the client was served is in the history afterwards with the
    same body (an id served before is never another entry after), and its rows are in data.csv
    or KAV.csv; a history begun anew (another history id) is noted, clients start over then;
  - every row the operator's log called saved before the cut ("<date>, <time>: <weight><unit>
    saved in data.csv", "data saved in /data/KAV.csv" after a Print) is in its file;
  - no NUL byte inside any file of the folder but the database (and a damaged tail the tool
    moved aside at start, "<file>.damaged-<date-time>", which is noted);
  - the history opens, passes SQLite's integrity check, and was never set aside as damaged.
Each cut's folder in the scratch keeps the consoles, what the client was served
(served.jsonl), the history after the restart (history.jsonl), the disk as the cut left it
(data-at-cut.img, for `debugfs -R 'ls -l /' data-at-cut.img`) and its files after the restart
(files/). Standard library only; every wait is bounded.
"""

import argparse
import collections
import concurrent.futures
import csv
import io
import json
import os
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

# Seconds from the scenario's event to the cut: from 0.2 s to 30 s, around the 5 s of ext4's
# journal commit and the 30 s after which the kernel writes dirty data back. The cuts take the
# table in turn; its length (13) is prime to the number of scenarios, so each scenario meets
# every moment over the runs.
MOMENTS = [0.2, 30, 6, 1, 12, 0.5, 20, 3, 9, 25, 2, 15, 4.5]
SCENARIOS = ("readout", "logging", "print")

# What each scenario's event is, as it shows on the console (the guest prefixes each program's
# lines: "sim " the simulated scale, "log " the tool's operator log, "out " its standard output).
DELETE_SENT = re.compile(r"^sim sim: delete$")
# The datalogger's and the journal's own lines: the operator was told these rows are saved.
LOGGED_RECORD = re.compile(r"^log \S+ (\d\d)\.(\d\d)\.(\d{4}), (\d\d:\d\d:\d\d): "
                           r"(-?\d+(?:\.\d+)?)\D* saved in data\.csv$")
LOGGED_JOURNAL = re.compile(r"^log \S+ data saved in /data/KAV\.csv$")
READOUT_COUNT = re.compile(r"^log \S+ (\d+) dataset\(s\) received")
READOUT_SAVED = re.compile(r"^log \S+ data saved in (/data/\S+\.csv)$")

SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <basic>
    <language>en</language>
    <unit>kg</unit>
    <comport>/run/scale</comport>
    <channel>01</channel>
    <baudrate>9600</baudrate>
    <folder>/data</folder>
    <loginterval>1</loginterval>
    <logonlyaftermotion>False</logonlyaftermotion>
  </basic>
  <extended>
    <feed>
      <bind>0.0.0.0</bind>
      <port>8112</port>
    </feed>
  </extended>
</settings>
"""


def say(text):
    print(f"power-cut-check: {text}", flush=True)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def loads(text):
    # Weights stay the text the tool wrote ("12.30"), as they are in the CSV files.
    return json.loads(text, parse_float=str)


class Guest:
    """One boot of the guest: QEMU, its console file, the feed's forwarded port."""

    def __init__(self, options, folder, data_image, phase, scenario):
        self.options = options
        self.folder = folder
        self.phase = phase
        self.console = folder / f"console-{phase}.log"
        self.control = folder / f"control-{phase}.sock"
        self.port = free_port()
        self.lines = []  # (monotonic time seen, line)
        self._offset = 0
        self._partial = b""
        append = (f"root=/dev/vda ro init=/usr/local/sbin/kav-power-cut-init console=ttyS0 "
                  f"quiet panic=-1 kav.phase={phase} kav.scenario={scenario} "
                  f"kav.records={options.records} kav.mount={options.mount}")
        self.command = [
            "qemu-system-x86_64", *options.accel, "-m", "768M", "-smp", "2",
            "-display", "none", "-vga", "none", "-monitor", "none", "-no-reboot",
            "-rtc", "base=utc",
            "-kernel", options.kernel, "-initrd", options.initrd, "-append", append,
            "-drive", f"file={options.image},format=raw,if=virtio,readonly=on",
            "-drive", f"file={data_image},format=raw,if=virtio",
            "-netdev", f"user,id=n0,hostfwd=tcp:127.0.0.1:{self.port}-:8112",
            "-device", "virtio-net-pci,netdev=n0",
            "-serial", f"file:{self.console}",
            "-chardev", f"socket,id=control,path={self.control},server=on,wait=off",
            "-serial", "chardev:control",
        ]
        self.process = None

    def start(self):
        with open(self.folder / f"qemu-{self.phase}.log", "wb") as log:
            self.process = subprocess.Popen(self.command, stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=subprocess.STDOUT, start_new_session=True)
        with LIVE_LOCK:
            LIVE.add(self.process)

    def alive(self):
        return self.process.poll() is None

    def poll(self):
        """Takes in what the console got since the last look; returns the new lines."""
        try:
            with open(self.console, "rb") as console:
                console.seek(self._offset)
                chunk = console.read()
        except FileNotFoundError:
            return []
        self._offset += len(chunk)
        parts = (self._partial + chunk).split(b"\n")
        self._partial = parts.pop()
        now = time.monotonic()
        new = [(now, part.decode("utf-8", "replace").rstrip("\r")) for part in parts]
        self.lines.extend(new)
        return new

    def wait_for(self, pattern, seconds):
        """The time the first console line matching `pattern` was seen, within `seconds`."""
        deadline = time.monotonic() + seconds
        while True:
            for seen, line in self.lines + self.poll():
                if pattern.search(line):
                    return seen
            if time.monotonic() > deadline or not self.alive():
                for seen, line in self.poll():
                    if pattern.search(line):
                        return seen
                return None
            time.sleep(0.05)

    def send_control(self, text):
        with socket.socket(socket.AF_UNIX) as control:
            control.settimeout(5)
            control.connect(str(self.control))
            control.sendall(text.encode())

    def cut(self):
        """The power cut: QEMU ends at once, the guest's page cache with it."""
        if self.alive():
            os.kill(self.process.pid, signal.SIGKILL)
        self.wait(10)

    def wait(self, seconds):
        try:
            self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            os.kill(self.process.pid, signal.SIGKILL)
            self.process.wait(10)
        with LIVE_LOCK:
            LIVE.discard(self.process)
        self.poll()

    def text(self):
        return "\n".join(line for _, line in self.lines)


LIVE = set()
LIVE_LOCK = threading.Lock()


def kill_all():
    with LIVE_LOCK:
        for process in LIVE:
            if process.poll() is None:
                process.kill()


class FeedClient(threading.Thread):
    """Follows /api/events from `since` on, reconnecting with the last id as a client does;
    every entry served (an event with an id) goes at once into `record`, a file of JSON lines
    on the host, so what was served outlives the cut."""

    def __init__(self, port, record, since=0):
        super().__init__(daemon=True)
        self.port = port
        self.record = record
        self.last = since
        self.entries = []
        self.connected = threading.Event()
        self.first = {}  # kind of entry: when the first of that kind was served
        self.last_activity = time.monotonic()
        self.resets = 0
        self._halt = threading.Event()

    def stop(self):
        self._halt.set()
        self.join(10)

    def run(self):
        with open(self.record, "a", encoding="utf-8") as record:
            while not self._halt.is_set():
                try:
                    self._follow(record)
                except OSError:
                    pass
                self._halt.wait(0.2)

    def _follow(self, record):
        with socket.create_connection(("127.0.0.1", self.port), timeout=2) as stream:
            stream.sendall(f"GET /api/events?since={self.last} HTTP/1.1\r\nHost: guest\r\n"
                           f"Accept: text/event-stream\r\n\r\n".encode())
            stream.settimeout(0.3)
            buffer = b""
            header_done = False
            while not self._halt.is_set():
                try:
                    chunk = stream.recv(65536)
                except socket.timeout:
                    continue
                if not chunk:
                    return
                buffer += chunk
                if not header_done:
                    end = buffer.find(b"\r\n\r\n")
                    if end < 0:
                        continue
                    status = buffer.split(b"\r\n", 1)[0]
                    if b" 200 " not in status + b" ":
                        return
                    header_done = True
                    buffer = buffer[end + 4:]
                    self.connected.set()
                    self.last_activity = time.monotonic()
                while b"\n\n" in buffer:
                    block, buffer = buffer.split(b"\n\n", 1)
                    self._event(block.decode("utf-8", "replace"), record)

    def _event(self, block, record):
        fields = {}
        for line in block.split("\n"):
            if line.startswith(":") or ":" not in line:
                continue
            name, value = line.split(":", 1)
            fields[name] = value[1:] if value.startswith(" ") else value
        kind = fields.get("event", "message")
        if kind == "reset":
            self.resets += 1
            return
        if "id" not in fields:
            return
        entry = {"id": int(fields["id"]), "kind": kind, "data": loads(fields.get("data", "{}")),
                 "at": time.monotonic()}
        record.write(json.dumps(entry) + "\n")
        record.flush()
        self.entries.append(entry)
        self.last = entry["id"]
        self.last_activity = entry["at"]
        self.first.setdefault(kind, entry["at"])

    def wait_first(self, kind, seconds):
        """When the first entry of `kind` was served, waiting at most `seconds` for it."""
        deadline = time.monotonic() + seconds
        while kind not in self.first and time.monotonic() < deadline:
            time.sleep(0.02)
        return self.first.get(kind)

    def quiet_for(self, seconds):
        return self.connected.is_set() and time.monotonic() - self.last_activity >= seconds


def csv_rows(data):
    """The rows of one of the tool's CSV files, as lists of cells."""
    text = data.replace(b"\0", b"").decode("utf-8", "replace")
    return [row for row in csv.reader(io.StringIO(text), delimiter=";") if row]


def record_row_key(record):
    # data.csv: "2026-12-14";"09:10:37";"01";"12.30";"0.00"; the record's time has milliseconds.
    day, clock = record["time"][:10], record["time"][11:19]
    return (day, clock, str(record["weight"]), str(record["tare"]))


def check_files(files, result):
    """NULs and the history; returns the history's entries by id as the database holds them."""
    for path in sorted(files.rglob("*")):
        if path.is_file() and ".damaged-" in path.name:
            # A damaged tail the tool moved aside at start: NULs are what it is for.
            result.note(f"{path.name} set aside")
        elif path.is_file() and "kav-history.sqlite" not in path.name:
            data = path.read_bytes()
            if b"\0" in data:
                nuls = data.count(b"\0")
                result.problem(f"NUL bytes in {path.name} ({nuls} of {len(data)})",
                               f"NUL bytes in {re.sub(r'[0-9-]{19}', '<date-time>', path.name)}")
    for bad in sorted(files.glob("kav-history.sqlite.bad-*")):
        if not bad.name.endswith(("-wal", "-shm")):
            result.problem(f"the history was set aside as damaged: {bad.name}",
                           "the history was set aside as damaged")
    history = files / "kav-history.sqlite"
    if not history.is_file():
        result.problem("no kav-history.sqlite after the restart")
        return
    with tempfile.TemporaryDirectory() as copy:
        for name in ("kav-history.sqlite", "kav-history.sqlite-wal"):
            if (files / name).is_file():
                shutil.copy(files / name, Path(copy) / name)
        try:
            database = sqlite3.connect(Path(copy) / "kav-history.sqlite")
            verdict = database.execute("pragma integrity_check").fetchall()
            database.close()
            if verdict != [("ok",)]:
                result.problem(f"the history fails its integrity check: {verdict[:3]}")
        except sqlite3.Error as error:
            result.problem(f"the history does not open: {error}")


def check_readouts(run_console, files, result):
    """Every read-out saved in a run whose delete went to the scale is whole under its name.
    The tool sends the delete only after the file is saved; the scale's line and the tool's
    come through two pipes, so their order on the console is not theirs."""
    lines = run_console.splitlines()
    if not any(DELETE_SENT.search(line) for line in lines):
        return
    count = None
    saved = []
    for line in lines:
        if match := READOUT_COUNT.search(line):
            count = int(match.group(1))
        elif match := READOUT_SAVED.search(line):
            name = match.group(1).rsplit("/", 1)[1]
            if name not in ("KAV.csv", "data.csv"):
                saved.append((name, count))
    if not saved:
        result.problem("the delete was sent, but no read-out was reported saved before it")
    for name, count in saved:
        path = files / name
        if not path.is_file():
            result.problem(f"read-out {name} (delete sent) is missing",
                           "read-out missing after its delete")
            continue
        data = path.read_bytes()
        rows = data.count(b"\n")
        whole = data.endswith(b"\n") and b"\0" not in data
        if rows != count or not whole:
            result.problem(f"read-out {name} (delete sent) has {rows} of {count} rows "
                           f"({len(data)} bytes{'' if whole else ', not whole'})",
                           "read-out not whole after its delete")
        else:
            result.note(f"{name} whole ({rows} rows)")


def check_served(served, history, files, result):
    """What the client was served before the cut, against the history and the CSV files."""
    bodies = {}
    for entry in served:
        earlier = bodies.setdefault(entry["id"], entry["data"])
        if earlier != entry["data"]:
            result.problem(f"id {entry['id']} served for two entries: {earlier} and "
                           f"{entry['data']}", "an id served for two entries")
    if not served:
        return
    result.note(f"{len(bodies)} entries served")
    served_history = {entry["data"].get("history") for entry in served}
    after = {entry["id"]: entry["data"] for entry in history}
    after_history = {entry["data"].get("history") for entry in history}
    if after_history and after_history != served_history:
        result.note(f"history id changed ({sorted(served_history)} -> {sorted(after_history)}):"
                    f" clients start over")
    else:
        missing = [number for number in bodies if number not in after]
        changed = [number for number in bodies
                   if number in after and after[number] != bodies[number]]
        if missing:
            result.problem(f"{len(missing)} served ids not in the history after the restart "
                           f"(ids {missing[:5]}{'...' if len(missing) > 5 else ''})",
                           "served ids not in the history")
        for number in changed[:3]:
            result.problem(f"id {number} served as {bodies[number]}, after the restart "
                           f"{after[number]}", "an id served for two entries")
        if len(changed) > 3:
            result.problem(f"{len(changed) - 3} more ids served for two entries",
                           "an id served for two entries")

    def counted(name, keys_of_row):
        path = files / name
        rows = csv_rows(path.read_bytes()) if path.is_file() else []
        return collections.Counter(keys_of_row(row) for row in rows)

    in_data = counted("data.csv", lambda row: (row[0], row[1], row[3], row[4])
                      if len(row) >= 5 else tuple(row))
    in_journal = counted("KAV.csv", tuple)
    wanted_records = collections.Counter(record_row_key(bodies[number]) for number in bodies
                                         if "weight" in bodies[number])
    lost_records = sum((wanted_records - in_data).values())
    if lost_records:
        result.problem(f"{lost_records} of {sum(wanted_records.values())} served records "
                       f"not in data.csv", "served records not in data.csv")
    wanted_rows = collections.Counter(tuple(row) for number in bodies
                                      for row in bodies[number].get("rows", []))
    lost_rows = sum((wanted_rows - in_journal).values())
    if lost_rows:
        result.problem(f"{lost_rows} of {sum(wanted_rows.values())} served journal rows "
                       f"not in KAV.csv", "served journal rows not in KAV.csv")


def check_logged(run_console, files, result):
    """Rows the operator's log called saved before the cut (as far as the host saw the lines)
    are in data.csv and KAV.csv."""
    logged = collections.Counter()
    journal_saves = 0
    for line in run_console.splitlines():
        if match := LOGGED_RECORD.search(line):
            day, month, year, clock, weight = match.groups()
            logged[(f"{year}-{month}-{day}", clock, weight)] += 1
        elif LOGGED_JOURNAL.search(line):
            journal_saves += 1
    data = files / "data.csv"
    rows = csv_rows(data.read_bytes()) if data.is_file() else []
    in_data = collections.Counter((row[0], row[1], row[3]) for row in rows if len(row) >= 4)
    lost = sum((logged - in_data).values())
    if lost:
        result.problem(f"{lost} of {sum(logged.values())} rows logged as saved not in data.csv",
                       "rows logged as saved not in data.csv")
    journal = files / "KAV.csv"
    journal_rows = len(csv_rows(journal.read_bytes())) if journal.is_file() else 0
    if journal_rows < journal_saves:
        result.problem(f"KAV.csv has {journal_rows} rows, {journal_saves} Prints logged as saved",
                       "Prints logged as saved not in KAV.csv")


class Result:
    def __init__(self, index, scenario, moment):
        self.index = index
        self.scenario = scenario
        self.moment = moment
        self.problems = []
        self.kinds = []
        self.notes = []
        self.folder = None

    def problem(self, text, kind=None):
        """A failed check; `kind` names it in the summary (by default the text, numbers out)."""
        self.problems.append(text)
        self.kinds.append(kind or re.sub(r"\d+(\.\d+)?", "N", text.split(" (")[0]))

    def note(self, text):
        self.notes.append(text)

    def line(self):
        verdict = "FAILED" if self.problems else "ok"
        details = "; ".join(self.problems if self.problems else self.notes)
        return (f"cut {self.index + 1:2d} {self.scenario:8s} at {self.moment:5.1f} s: "
                f"{verdict}{': ' + details if details else ''}")


def run_cut(options, scratch, index, scenario, moment):
    """One cut and its check; an error of the harness itself is a problem of the cut."""
    try:
        return cut_and_check(options, scratch, index, scenario, moment)
    except Exception as error:  # pylint: disable=broad-except
        result = Result(index, scenario, moment)
        result.problem(f"harness error: {error!r}")
        return result


def cut_and_check(options, scratch, index, scenario, moment):
    result = Result(index, scenario, moment)
    folder = scratch / f"cut-{index + 1:02d}-{scenario}"
    result.folder = folder
    folder.mkdir()
    settings = folder / "settings"
    settings.mkdir()
    (settings / "kav-com.xml").write_text(SETTINGS)
    data_image = folder / "data.img"
    subprocess.run(["truncate", "-s", "256M", str(data_image)], check=True)
    subprocess.run(["mkfs.ext4", "-q", "-F", "-d", str(settings), str(data_image)], check=True,
                   stdout=subprocess.DEVNULL)

    guest = Guest(options, folder, data_image, "run", scenario)
    guest.start()
    client = None
    if scenario != "readout":
        client = FeedClient(guest.port, folder / "served.jsonl")
        client.start()
    try:
        if scenario == "readout":
            event = guest.wait_for(DELETE_SENT, options.event_wait)
        else:
            # Logging: the first record a client was served; Prints: the first journal row.
            event = client.wait_first("record" if scenario == "logging" else "journal",
                                      options.event_wait)
        if not event:
            result.problem(f"no {scenario} event within {options.event_wait:.0f} s "
                           f"(see {guest.console.name})")
            return result
        while time.monotonic() < event + moment and guest.alive():
            time.sleep(min(0.02, max(0.0, event + moment - time.monotonic())))
            guest.poll()
        if not guest.alive():
            result.problem("the guest ended before the cut")
        guest.cut()
    finally:
        guest.cut()
        if client:
            client.stop()
    served = client.entries if client else []
    subprocess.run(["cp", "--sparse=always", str(data_image), str(folder / "data-at-cut.img")],
                   check=True)

    check = Guest(options, folder, data_image, "check", scenario)
    check.start()
    history = []
    try:
        if check.wait_for(re.compile(r"^guest: ready$"), options.event_wait) is None:
            result.problem(f"the check boot did not start the tool (see {check.console.name})")
        else:
            feed = FeedClient(check.port, folder / "history.jsonl")
            feed.start()
            deadline = time.monotonic() + options.event_wait
            while time.monotonic() < deadline and not feed.quiet_for(4) and check.alive():
                time.sleep(0.1)
            feed.stop()
            if not feed.connected.is_set():
                result.problem("the feed did not answer after the restart")
            history = feed.entries
            try:
                check.send_control("stop\n")
            except OSError as error:
                result.problem(f"cannot stop the check boot: {error}")
        check.wait(options.event_wait)
    finally:
        check.cut()
    mended = [line[4:] for _, line in check.lines
              if line.startswith("log ") and re.search(r"damaged|written again", line)]
    if mended:
        result.note(f"at the restart: {mended[0][:120]}" +
                    (f" (+{len(mended) - 1} more)" if len(mended) > 1 else ""))
    if "guest: data unmounted" not in check.text():
        result.problem(f"the check boot did not end cleanly (see {check.console.name})")

    files = folder / "files"
    files.mkdir()
    subprocess.run(["debugfs", "-R", f"rdump / {files}", str(data_image)],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    check_files(files, result)
    check_readouts(guest.text(), files, result)
    check_served(served, history, files, result)
    check_logged(guest.text(), files, result)
    return result


def boots(kernel, accel):
    """Whether QEMU boots a kernel here with these accelerator options: a kernel without a root
    panics within seconds, and -no-reboot ends QEMU then. A KVM that hangs (nested under
    another hypervisor) gives no panic within the bound."""
    if accel[1] == "kvm" and not os.access("/dev/kvm", os.R_OK | os.W_OK):
        return False
    try:
        run = subprocess.run(
            ["qemu-system-x86_64", *accel, "-m", "256M", "-display", "none", "-vga", "none",
             "-monitor", "none", "-no-reboot", "-serial", "stdio", "-kernel", kernel,
             "-append", "console=ttyS0 panic=-1 root=/dev/nothing"],
            stdin=subprocess.DEVNULL, capture_output=True, timeout=60 if accel[1] != "kvm" else 10)
    except subprocess.TimeoutExpired:
        return False
    return b"Kernel panic" in run.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--image", required=True)
    parser.add_argument("--kernel", required=True)
    parser.add_argument("--initrd", required=True)
    parser.add_argument("--package", default="")
    arguments = parser.parse_args()

    cuts = int(os.environ.get("POWER_CUT_CUTS", "21"))
    scenarios = os.environ.get("POWER_CUT_SCENARIOS", " ".join(SCENARIOS)).split()
    unknown = [name for name in scenarios if name not in SCENARIOS]
    if unknown or not scenarios or cuts < 1:
        say(f"FAILED (POWER_CUT_SCENARIOS takes {' '.join(SCENARIOS)}; POWER_CUT_CUTS >= 1)")
        return 1
    # Each guest takes about two cores under software emulation.
    jobs = max(1, int(os.environ.get("POWER_CUT_JOBS", min(4, (os.cpu_count() or 1) // 3))))
    keep = os.environ.get("POWER_CUT_KEEP") == "1"
    arguments.records = int(os.environ.get("POWER_CUT_RECORDS", "2000"))
    # The data disk's mount options in the guest: Debian's defaults unless asked for a control
    # run ("sync,dirsync": every write durable when it returns, so every check must hold).
    arguments.mount = os.environ.get("POWER_CUT_MOUNT_OPTIONS", "defaults")

    kvm = ["-accel", "kvm", "-cpu", "host"]
    tcg = ["-accel", "tcg,thread=multi", "-cpu", "max"]
    accel = os.environ.get("POWER_CUT_ACCEL", "")
    if accel not in ("kvm", "tcg"):
        accel = "kvm" if boots(arguments.kernel, kvm) else "tcg"
    arguments.accel = kvm if accel == "kvm" else tcg
    if not boots(arguments.kernel, arguments.accel):
        say(f"SKIPPED (QEMU with {accel} boots no kernel here)")
        return 0
    # A boot under software emulation takes about 13 s, more with other guests beside it.
    arguments.event_wait = 90.0 if accel == "kvm" else 180.0

    scratch = Path(tempfile.mkdtemp(prefix="kav-power-cut.", dir="/var/tmp"))
    plan = [(index, scenarios[index % len(scenarios)], MOMENTS[index % len(MOMENTS)])
            for index in range(cuts)]
    say(f"{cuts} cuts ({', '.join(scenarios)}), {jobs} guests at once, QEMU with {accel}, "
        f"{arguments.package}, scratch {scratch}")

    def stop(signum, _frame):
        kill_all()
        say(f"FAILED (interrupted by signal {signum}; scratch kept in {scratch})")
        os._exit(1)
    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGTERM, stop)

    started = time.monotonic()
    results = []
    try:
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            futures = [pool.submit(run_cut, arguments, scratch, *cut) for cut in plan]
            for future in concurrent.futures.as_completed(futures):
                result = future.result()
                results.append(result)
                say(result.line())
    finally:
        kill_all()
    results.sort(key=lambda result: result.index)
    failed = [result for result in results if result.problems]
    minutes = (time.monotonic() - started) / 60
    say(f"{len(results)} cuts in {minutes:.1f} min")
    if failed:
        kinds = collections.Counter()
        for result in failed:
            kinds.update(set(result.kinds))
        summary = "; ".join(f"{text} in {count}" for text, count in kinds.most_common())
        say(f"scratch kept in {scratch}")
        say(f"FAILED ({len(failed)} of {len(results)} cuts: {summary})")
        return 1
    if keep:
        say(f"scratch kept in {scratch}")
    else:
        shutil.rmtree(scratch, ignore_errors=True)
    say(f"PASSED ({len(results)} cuts)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
