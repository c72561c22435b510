#!/usr/bin/env python3
# Runs the examples of docs/integration.md and the README where a test can: the curl lines
# against the real tool (headless, on a free loopback port) and the simulated scale, each answer
# with the members the page shows; the Node-RED flows parsed, their wires whole, their HTTP
# paths answered by the tool and the records flow's cursor run against it; the MQTT topic filters
# matching topics the tool publishes; the LibreOffice recipe's filter strings saying what the
# README says; the OPC UA section's settings, flow and node-opcua example: the settings known to
# the tool, the flow parsed and whole, every NodeId it names found on the tool's own server, the
# example run against it; the Modbus TCP section's settings, register table, status bits, command
# values and unit codes against the source, its flow and Telegraf TOML parsed and held to the
# table, the flow's decode node and the mbpoll lines run against the tool's own server, and the
# refusals its commands table names asked for.
#   docs_examples.py <kav-setup> <kav-scale-sim> <source dir>
import hashlib
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import struct
import time
import tomllib
import urllib.error
import urllib.request
import xml.etree.ElementTree as ElementTree

tool, sim, top = (os.path.abspath(a) for a in sys.argv[1:4])
docs = open(os.path.join(top, "docs", "integration.md"), encoding="utf-8").read()
readme = open(os.path.join(top, "README.md"), encoding="utf-8").read()
examples = os.path.join(top, "docs", "examples")
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def get(url):
    try:
        with urllib.request.urlopen(url, timeout=5) as answer:
            return answer.status, answer.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode()


def until(what, check, seconds):
    # The tool and the scale are real processes: their first frames and records come when
    # they come. Bounded, so a tool that never gets there fails the check.
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if check():
            return True
        time.sleep(0.1)
    fail("waited in vain for " + what)
    return False


def keys(value):
    # The members of an answer, and of the first element of its lists, as a page shows them.
    if isinstance(value, dict):
        return {k: keys(v) for k, v in value.items()}
    if isinstance(value, list) and value and isinstance(value[0], (dict, list)):
        return [keys(value[0])]
    return None


def sh_blocks(text):
    return re.findall(r"```sh\n(.*?)```", text, re.S)


def shown_commands(text, program):
    # "$ <program> ..." and the lines after it up to the next command: what the page says it
    # answers.
    found = []
    for block in sh_blocks(text):
        command = None
        for line in block.splitlines():
            if line.startswith("$ "):
                if command:
                    found.append((command, shown))
                command, shown = line[2:], []
            elif command:
                shown.append(line)
        if command:
            found.append((command, shown))
    return [(c, s) for c, s in found if c.startswith(program + " ")]


def curl_examples(text):
    return shown_commands(text, "curl")


def check_curl(feed):
    examples_found = curl_examples(docs)
    if not examples_found:
        fail("docs/integration.md shows no curl line")
    for command, shown in examples_found:
        command = command.replace("http://127.0.0.1:8112", feed)
        stream = " -N " in command
        try:
            run = subprocess.run(["bash", "-c", command], capture_output=True, text=True,
                                 timeout=3 if stream else 10)
            out, code = run.stdout, run.returncode
        except subprocess.TimeoutExpired as cut:
            out = cut.stdout.decode() if isinstance(cut.stdout, bytes) else (cut.stdout or "")
            code = 0
        if code != 0:
            fail(f"{command}: exit {code}")
            continue
        if stream:
            names = re.findall(r"^event: (\w+)$", out, re.M)
            events = docs.split("### `/api/events`")[1].split("\n## ")[0]
            table = set(re.findall(r"^\| `(\w+)` \|", events, re.M))
            shown_names = re.findall(r"^event: (\w+)$", "\n".join(shown), re.M)
            if not names or names[0] != shown_names[0]:
                fail(f"{command}: the stream opens with {names[:1]}, the page shows {shown_names[:1]}")
            for name in set(names) - table:
                fail(f"{command}: event {name} is not in the page's table")
            for data in re.findall(r"^data: (.*)$", out, re.M):
                json.loads(data)
            print(f"ok: {command}: {', '.join(sorted(set(names)))}")
            continue
        try:
            answer, page = json.loads(out), json.loads(shown[0])
        except (ValueError, IndexError) as error:
            fail(f"{command}: {error}: {out[:200]!r}")
            continue
        if keys(answer) != keys(page):
            fail(f"{command}: answers {keys(answer)}, the page shows {keys(page)}")
        print(f"ok: {command}")


def check_reset_order(feed):
    # The table's word on `reset`: after the opening weight, before any record.
    try:
        out = subprocess.run(["curl", "-s", "-N", feed + "/api/events?since=99999999"],
                             capture_output=True, text=True, timeout=2).stdout
    except subprocess.TimeoutExpired as cut:
        out = cut.stdout.decode() if isinstance(cut.stdout, bytes) else (cut.stdout or "")
    names = re.findall(r"^event: (\w+)$", out, re.M)
    if names[:2] != ["weight", "reset"]:
        fail(f"a stream after an id never given opens with {names[:3]}, not weight, reset")
    else:
        print(f"ok: a stream after an id never given: {', '.join(names[:3])}")


def api_paths(flow):
    paths = []
    for node in flow:
        for text in (node.get("url", ""), node.get("func", "")):
            paths += re.findall(r"http://127\.0\.0\.1:8112(/api/\w+)", text)
    return paths


def run_function(node, msg, context):
    # A function node's body as Node-RED runs it: msg, flow context and node in scope.
    script = (
        "const [body, msg, context] = JSON.parse(require('fs').readFileSync(0, 'utf8'));"
        "const flow = {get: (k) => context[k], set: (k, v) => { context[k] = v; }};"
        "const node = {warn: (t) => console.error(t)};"
        "const out = new Function('msg', 'flow', 'node', body)(msg, flow, node);"
        "console.log(JSON.stringify({out: out === undefined ? null : out, context}));")
    run = subprocess.run(["node", "-e", script], input=json.dumps([node["func"], msg, context]),
                         capture_output=True, text=True, timeout=10, check=True)
    result = json.loads(run.stdout)
    return result["out"], result["context"]


def check_records_cursor(flow, feed):
    nodes = {node["id"]: node for node in flow}
    next_page, take_page = nodes["kav-records-next"], nodes["kav-records-take"]
    context, seen = {}, []
    for _ in range(3):
        msg, context = run_function(next_page, {}, context)
        status, body = get(msg["url"].replace("http://127.0.0.1:8112", feed))
        out, context = run_function(take_page, {"statusCode": status, "payload": json.loads(body)},
                                    context)
        seen += [m["record"]["id"] for m in (out or [[]])[0]]
    if not seen or seen != sorted(set(seen)):
        fail(f"the records flow's cursor gave ids {seen}")
    # An id the history never gave: the flow starts again from the beginning.
    context["since"] = 10**12
    msg, context = run_function(next_page, {}, context)
    status, body = get(msg["url"].replace("http://127.0.0.1:8112", feed))
    out, context = run_function(take_page, {"statusCode": status, "payload": json.loads(body)},
                                context)
    if status != 409 or out is not None or context["since"] != 0:
        fail(f"the records flow after a 409: status {status}, since {context['since']}")
    print(f"ok: the records flow's cursor, ids {seen[:3]}...{seen[-1:]}, and its 409")


def check_wires(name, flow):
    ids = {node["id"] for node in flow}
    for node in flow:
        for target in (t for output in node.get("wires", []) for t in output):
            if target not in ids:
                fail(f"{name}: {node['id']} is wired to {target}, which is not there")
        if node.get("z") and node["z"] not in ids:
            fail(f"{name}: {node['id']} is on the tab {node['z']}, which is not there")
        # A node's configuration node (an MQTT broker, an OPC UA endpoint, a Modbus client) comes
        # with the flow; the configuration nodes themselves (on no tab) name the address instead.
        for key in ("broker", "endpoint", "server"):
            if node.get("z") and key in node and node[key] not in ids:
                fail(f"{name}: {node['id']} names the {key} {node[key]}, which is not there")


def check_flows(feed):
    names = sorted(n for n in os.listdir(examples) if n.endswith(".json"))
    for name in names:
        flow = json.load(open(os.path.join(examples, name), encoding="utf-8"))
        check_wires(name, flow)
        for path in api_paths(flow):
            status, _ = get(feed + path + "?since=0")
            if status == 404:
                fail(f"{name}: {path} is no path of the feed")
        if name not in docs:
            fail(f"{name} is not named in docs/integration.md")
        if name == "node-red-records-flow.json":
            check_records_cursor(flow, feed)
        print(f"ok: {name}")


def filter_matches(pattern, topic):
    levels, parts = pattern.split("/"), topic.split("/")
    for i, level in enumerate(levels):
        if level == "#":
            return i == len(levels) - 1
        if i >= len(parts) or (level != "+" and level != parts[i]):
            return False
    return len(levels) == len(parts)


def check_topic_filters():
    prefix = "plant/line-1/scale"
    suffixes = re.findall(r"^\| `<topic>/(\w+)` \|", docs, re.M)
    # The publisher and the entries' topic suffixes it takes from the history.
    sources = [os.path.join(top, "src", "publish", f) for f in os.listdir(os.path.join(top, "src", "publish"))]
    sources.append(os.path.join(top, "src", "history", "history_entry.cpp"))
    publisher = "".join(open(f, encoding="utf-8").read() for f in sources)
    for suffix in suffixes:
        if f'"/{suffix}"' not in publisher and f'"{suffix}"' not in publisher:
            fail(f"the page's topic <topic>/{suffix} is not in src/publish")
    topics = [f"{prefix}/{s}" for s in suffixes]
    filters = re.findall(r"-t '([^']+)'", docs) + re.findall(r'topics = \["([^"]+)"\]', docs)
    filters += [node["topic"] for name in os.listdir(examples) if name.endswith(".json")
                for node in json.load(open(os.path.join(examples, name), encoding="utf-8"))
                if node.get("type") == "mqtt in"]
    if not filters:
        fail("no MQTT topic filter found in the page")
    for pattern in filters:
        if not any(filter_matches(pattern, topic) for topic in topics):
            fail(f"the topic filter {pattern} matches no topic the tool publishes")
        else:
            print(f"ok: topic filter {pattern}")


def check_csv_recipe():
    # LibreOffice's column types, as the README names them.
    types = {"Text": 2, "Date (DMY)": 4, "US English": 10}
    script = open(os.path.join(top, "scripts", "check-csv-import"), encoding="utf-8").read()
    options = dict(re.findall(r"^(\w+)_options='CSV:([^']+)'", script, re.M))
    recipe = re.sub(r"\s+", " ", readme.split("**LibreOffice Calc**")[1].split("**Excel**")[0])
    bullets = {"records": recipe.split("- `KAV.csv` and `data.csv`:")[1].split("- read-out files:")[0],
               "readout": recipe.split("- read-out files:")[1]}
    for name, bullet in bullets.items():
        said = {}
        for columns, kind in re.findall(r"columns? ([\d and]+?) \([^)]*\) \*\*([^*]+)\*\*", bullet):
            for column in re.findall(r"\d+", columns):
                said[int(column)] = types[kind]
        fields = options[name].split(",")
        pairs = [int(x) for x in fields[4].split("/")]
        given = dict(zip(pairs[0::2], pairs[1::2]))
        if said != given:
            fail(f"the recipe's {name} columns {said}, check-csv-import's filter {given}")
        # Semicolon, the double quote, UTF-8, German (Germany), quoted as text off, special
        # numbers on: as the README's dialog steps say.
        if fields[:3] != ["59", "34", "76"] or fields[5:8] != ["1031", "false", "true"]:
            fail(f"check-csv-import's {name} filter {options[name]} is not the recipe's dialog")
        print(f"ok: the recipe's {name} filter {options[name]}")


def opcua_section():
    return docs.split("\n## OPC UA\n")[1].split("\n## ")[0]


def opcua_flow():
    blocks = re.findall(r"```json\n(.*?)```", opcua_section(), re.S)
    if len(blocks) != 1:
        fail(f"the OPC UA section shows {len(blocks)} Node-RED flows, not one")
        return []
    try:
        return json.loads(blocks[0])
    except ValueError as error:
        fail(f"the OPC UA section's flow is no JSON: {error}")
        return []


def check_opcua_page():
    # What the page can be held to without a server: its settings and its code blocks.
    section = opcua_section()
    # <port> and <bind> are read for every server by one function (server_address.h).
    reader = open(os.path.join(top, "src", "settings", "opcua_settings.cpp"),
                  encoding="utf-8").read() + source("settings", "server_address.h")
    known = set(re.findall(r'child\.name == "(\w+)"', reader))
    table = section.split("### Switching it on")[1].split("###")[0]
    listed = set()
    for row in re.findall(r"^\| (`[^|]+) \|", table, re.M):
        listed |= set(re.findall(r"`(\w+)`", row))
    if listed != known:
        fail(f"the OPC UA settings table lists {sorted(listed)}, the tool reads {sorted(known)}")
    for block in re.findall(r"```xml\n(.*?)```", section, re.S):
        opcua = ElementTree.fromstring(block).find("opcua")
        named = {child.tag for child in opcua} if opcua is not None else set()
        if not named or named - known:
            fail(f"the OPC UA settings example names {sorted(named - known) or 'nothing'} "
                 "the tool does not read")
    flow = opcua_flow()
    check_wires("the OPC UA flow", flow)
    for block in re.findall(r"```js\n(.*?)```", section, re.S):
        with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as script:
            script.write(block)
        run = subprocess.run(["node", "--check", script.name], capture_output=True, text=True)
        os.unlink(script.name)
        if run.returncode != 0:
            fail(f"the OPC UA section's JavaScript does not parse: {run.stderr.strip()}")
    print(f"ok: the OPC UA settings {sorted(known)}, the flow's {len(flow)} nodes, the JavaScript")


def node_opcua():
    # Where scripts/install-node-opcua puts node-opcua: the folder named after the lock's hash.
    if os.environ.get("KAV_NODE_OPCUA"):
        return os.path.join(os.environ["KAV_NODE_OPCUA"], "node_modules")
    lock = open(os.path.join(top, "tests", "opcua", "package-lock.json"), "rb").read()
    name = "node-opcua-" + hashlib.sha256(lock).hexdigest()[:16]
    return os.path.join(os.path.expanduser("~"), ".cache", "kav-setup", name, "node_modules")


BROWSE_SCALE = """
const { OPCUAClient, BrowseDirection } = require("node-opcua");
(async () => {
  const client = OPCUAClient.create({ endpointMustExist: false });
  await client.connect(process.env.SCALE_URL);
  const session = await client.createSession();
  const ids = ["ns=6;s=Scale"];
  for (let level = 0, next = ["ns=6;s=Scale"]; level < 2; ++level) {
    const found = [];
    for (const nodeId of next) {
      const result = await session.browse({ nodeId, browseDirection: BrowseDirection.Forward });
      for (const reference of result.references) found.push(reference.nodeId.toString());
    }
    ids.push(...found);
    next = found;
  }
  console.log(JSON.stringify({ namespaces: await session.readNamespaceArray(), ids }));
  await session.close();
  await client.disconnect();
})().catch((error) => { console.error(error.message); process.exit(1); });
"""


def check_opcua_server(folder, url):
    # The page's NodeIds and namespaces against the tool's own server, then its example run.
    modules = node_opcua()
    if not os.path.isdir(os.path.join(modules, "node-opcua")):
        fail(f"node-opcua is not in {modules}: run scripts/install-node-opcua")
        return
    env = dict(os.environ, NODE_PATH=modules, SCALE_URL=url, XDG_CONFIG_HOME=folder)
    run = subprocess.run(["node", "-e", BROWSE_SCALE], capture_output=True, text=True, env=env,
                         timeout=60)
    if run.returncode != 0:
        fail(f"browsing the scale on {url}: {run.stderr.strip()[-300:]}")
        return
    # node-opcua's own notes share the standard output: the answer is the line of JSON.
    server = json.loads(next(line for line in run.stdout.splitlines() if line.startswith("{")))
    namespaces = server["namespaces"]
    section = opcua_section()
    listed = section.split("The namespaces")[1].split("\n\n")[0]
    for index, uri in re.findall(r"(\d) [\w ']+?\s\(`([^`]+)`\)", listed):
        if namespaces[int(index):int(index) + 1] != [uri]:
            fail(f"the page's namespace {index} is {uri}, "
                 f"the server's {namespaces[int(index):int(index) + 1]}")
    named = set(re.findall(r"ns=\d+;[is]=[\w.]+", section))
    flow = opcua_flow()
    named |= {node[key] for node in flow for key in ("topic", "objectId", "methodId")
              if node.get(key)}
    for node_id in sorted(named - set(server["ids"])):
        fail(f"the OPC UA section names {node_id}, which the scale on the server does not have")
    print(f"ok: the OPC UA section's {len(named)} NodeIds on the server")

    example = re.findall(r"```js\n(.*?)```", section, re.S)[0]
    with open(os.path.join(folder, "scale.js"), "w", encoding="utf-8") as script:
        script.write(example)
    run = subprocess.run(["node", "scale.js"], cwd=folder, capture_output=True, text=True, env=env,
                         timeout=60)
    shown = re.findall(r"```\n(Gross.*?)```", section, re.S)[0]
    names = {line.split()[0] for line in shown.splitlines() if line != "…"}
    # node-opcua writes its own notes to the standard output too: the example's lines are those
    # that begin as the page's do. Each says its value's status after the value.
    printed = [line.split() for line in run.stdout.splitlines()
               if line.split() and line.split()[0] in names]
    if run.returncode != 0 or {words[0] for words in printed} != names or \
            any("Good" not in words[1:3] for words in printed):
        fail(f"the node-opcua example printed {run.stdout[-600:]!r} {run.stderr[-300:]!r}, "
             f"the page shows {sorted(names)}, each Good")
    else:
        print(f"ok: the node-opcua example, {len(printed)} lines, each Good")


def modbus_section():
    return docs.split("\n## Modbus TCP\n")[1].split("\n## ")[0]


def source(*parts):
    return open(os.path.join(top, "src", *parts), encoding="utf-8").read()


def modbus_flow():
    blocks = re.findall(r"```json\n(.*?)```", modbus_section(), re.S)
    if len(blocks) != 1:
        fail(f"the Modbus TCP section shows {len(blocks)} Node-RED flows, not one")
        return []
    try:
        return json.loads(blocks[0])
    except ValueError as error:
        fail(f"the Modbus TCP section's flow is no JSON: {error}")
        return []


# The registers a type takes, as the register table names the types.
WIDTHS = {"uint16": 1, "int32": 2, "uint32": 2, "float32": 2, "uint64": 4}
# A word of each status bit's row in the page and the README, by the name the source gives it.
BIT_WORDS = {"live": "live", "stable": "stable", "tare": "tare", "sumOpen": "sum",
             "readout": "read-out", "portOpen": "port", "history": "history",
             "broker": "broker"}


def register_table(section):
    # {first register: (last register, type)} from the rows "| 0–1 | ... | float32 |".
    rows = re.findall(r"^\| (\d+)(?:–(\d+))? \| .*? \| (\w+) \|$", section, re.M)
    return {int(first): (int(last or first), kind) for first, last, kind in rows}


def check_modbus_page():
    # What the page can be held to without a server: its tables against the source, its code
    # blocks parsed.
    section = modbus_section()
    known = set(re.findall(r'child\.name == "(\w+)"',
                           source("settings", "modbus_settings.cpp") +
                           source("settings", "server_address.h")))
    table = section.split("### Switching it on")[1].split("###")[0]
    listed = set(re.findall(r"^\| `(\w+)` \|", table, re.M))
    if listed != known:
        fail(f"the Modbus settings table lists {sorted(listed)}, the tool reads {sorted(known)}")
    row = re.search(r"^\| `<modbus>` \|.*$", readme, re.M)
    in_readme = set(re.findall(r"`(\w+)`", row.group(0).split("|")[3])) if row else set()
    if not known <= in_readme:
        fail(f"the README's <modbus> row lacks {sorted(known - in_readme)}")
    for block in re.findall(r"```xml\n(.*?)```", section + readme.split("\n## Modbus TCP\n")[-1],
                            re.S)[:2]:
        element = ElementTree.fromstring(block)
        element = element if element.tag == "modbus" else element.find("modbus")
        named = {child.tag for child in element} if element is not None else set()
        if not named or named - known:
            fail(f"a Modbus settings example names {sorted(named - known) or 'nothing'} "
                 "the tool does not read")

    header = source("modbus", "register_map.h")
    count = int(re.search(r"registerCount = (\d+);", header).group(1))
    registers = register_table(section.split("### The registers")[1].split("###")[0])
    covered = []
    for first, (last, kind) in sorted(registers.items()):
        if WIDTHS.get(kind) != last - first + 1:
            fail(f"the register table's {first}-{last} is {kind}, which takes {WIDTHS.get(kind)}")
        covered += range(first, last + 1)
    if covered != list(range(count)):
        fail(f"the register table covers {covered}, the map has {count} registers")
    if f"{count} registers" not in section or f"{count} registers" not in readme:
        fail(f"the page or the README does not say the map's {count} registers")

    bits = {int(b): name for name, b in re.findall(r"(\w+)Bit = 1 << (\d+)", header)}
    rows = dict(re.findall(r"^\| (\d) \| (.+) \|$", section.split("Register 9, bit 0")[1]
                           .split("\n\n")[1], re.M))
    in_readme = dict(re.findall(r"(\d) ([\w-]+)", readme.split("| 9 | status bits:")[1]
                                .split("|")[0]))
    for bit, name in sorted(bits.items()):
        word = BIT_WORDS.get(name, name)
        if word not in rows.get(str(bit), ""):
            fail(f"the page's bit {bit} is {rows.get(str(bit))!r}, the source's {name}Bit")
        if not in_readme.get(str(bit), "").startswith(word):
            fail(f"the README's bit {bit} is {in_readme.get(str(bit))!r}, the source's {name}Bit")
    if set(rows) != {str(b) for b in bits}:
        fail(f"the page's status bits {sorted(rows)}, the source's {sorted(bits)}")

    command = int(re.search(r"commandRegister = (\d+);", header).group(1))
    if f"Holding register {command} takes a command" not in section:
        fail(f"the page does not name holding register {command} as the command register")
    values = dict(re.findall(r"case (\d):\s+return \{RequestAction::command, \{\}, "
                             r"RemoteCommand::(\w+)\}", source("modbus", "modbus_request.cpp")))
    shown = dict(re.findall(r"^\| (\d) \| (\w+):", section.split("Holding register")[1], re.M))
    if shown != values:
        fail(f"the page's commands {shown}, the source's {values}")
    units = {code: unit for unit, code in
             re.findall(r'unit == "(\w+)" \? (\d)', source("modbus", "register_map.cpp"))}
    for text in (section, readme.split("\n## Modbus TCP\n")[1]):
        line = next((l for l in text.splitlines() if re.search(r"\b\d kg\b", l)), "")
        said = dict(re.findall(r"\b(\d) (kg|t|g|lb)\b", line))
        if said != units:
            fail(f"a unit register's codes {said}, the source's {units}")

    flow = modbus_flow()
    check_wires("the Modbus flow", flow)
    for node in flow:
        if node["type"] == "modbus-read" and \
                int(node["adr"]) + int(node["quantity"]) > count:
            fail(f"the flow reads {node['quantity']} registers from {node['adr']}, beyond the map")
        if node["type"] == "modbus-write" and int(node["adr"]) != command:
            fail(f"the flow writes register {node['adr']}, not the command register {command}")
        if node["type"] == "inject" and node.get("wires") == [["kav-mb-write"]] and \
                node["payload"] not in values:
            fail(f"the flow's {node['name']} writes {node['payload']}, which is no command")

    blocks = re.findall(r"```toml\n(.*?)```", section, re.S)
    fields = []
    try:
        for block in blocks:
            for plugin in tomllib.loads(block)["inputs"]["modbus"]:
                for request in plugin["request"]:
                    fields += request["fields"]
    except (tomllib.TOMLDecodeError, KeyError) as error:
        fail(f"the Modbus section's Telegraf TOML: {error!r}")
    for field in fields:
        kind = registers.get(field["address"], (None, "no row"))[1]
        if field["type"].lower() != kind:
            fail(f"Telegraf's field {field['name']} reads {field['type']} at {field['address']}, "
                 f"where the table has {kind}")
    if not fields:
        fail("the Modbus section shows no Telegraf field")
    print(f"ok: the Modbus settings {sorted(known)}, {count} registers, {len(bits)} status bits, "
          f"commands {sorted(values)}, the flow's {len(flow)} nodes, {len(fields)} Telegraf fields")


def modbus_ask(port, pdu, unit=1, source_address="127.0.0.1", timeout=5.0):
    # One request on a connection of its own; the answer's PDU, or None when none came in time.
    with socket.socket() as client:
        client.settimeout(timeout)
        client.bind((source_address, 0))
        client.connect(("127.0.0.1", port))
        client.sendall(struct.pack(">HHHB", 1, 0, len(pdu) + 1, unit) + pdu)
        try:
            answer = client.recv(300)
        except socket.timeout:
            return None
    return answer[7:]


def input_registers(port):
    answer = modbus_ask(port, struct.pack(">BHH", 4, 0, 19))
    return list(struct.unpack(">19H", answer[2:])) if answer and answer[0] == 4 else None


def decode_node(registers):
    node = next(n for n in modbus_flow() if n.get("name") == "decode")
    out, _ = run_function(node, {"payload": registers}, {})
    return out


def check_modbus_server(port, scale, folder, feed):
    section = modbus_section()
    if not shutil.which("mbpoll"):
        fail("mbpoll is not installed: run scripts/install-deps")
        return
    # A zero, then a weight that stays: the page's decoding held to the feed's.
    zeroed = modbus_ask(port, struct.pack(">BHH", 6, 100, 2))
    if zeroed != struct.pack(">BHH", 6, 100, 2):
        fail(f"a zero written to register 100 answered {zeroed and zeroed.hex()}, not confirmed")
    scale.write("load 4321\n")
    scale.flush()

    def steady(weight):
        status, body = get(feed + "/api/latest")
        return status == 200 and json.loads(body)["weight"] == weight and \
            json.loads(body)["stable"]

    if not until("the simulated scale's load of 43.21", lambda: steady(43.21), 10):
        return
    def tares():
        log = open(os.path.join(folder, "tool.out"), encoding="utf-8").read()
        return len(re.findall(r" Tara$", log, re.M))

    tared = tares()
    for command, shown in shown_commands(section, "mbpoll"):
        line = command.replace("-p 502", f"-p {port}")
        run = subprocess.run(line.split(), capture_output=True, text=True, timeout=20)
        printed = re.findall(r"^\[(\d+)\]:", run.stdout, re.M)
        expected = re.findall(r"^\[(\d+)\]:", "\n".join(shown), re.M)
        # A read prints the registers the page shows (their values are of that moment); a write
        # what the page shows.
        if run.returncode != 0 or printed != expected or \
                (not expected and shown[-1] not in run.stdout):
            fail(f"{line}: exit {run.returncode}, {run.stdout[-400:]!r} {run.stderr[-200:]!r}, "
                 f"the page shows {shown}")
        else:
            print(f"ok: {command}")
    if not until("the tare of mbpoll in the tool's log", lambda: tares() > tared, 10):
        return

    # The flow's decode node on what the server answers, now the tare is in.
    scale.write("load 5000\n")
    scale.flush()
    if not until("a tared weight of 6.79", lambda: steady(6.79), 10):
        return
    registers = input_registers(port)
    out = decode_node(registers) if registers else None
    history = json.loads(get(feed + "/api/records?since=0&limit=1")[1])["history"]
    if not out or not out["payload"].startswith("weight 6.79 kg stable tared, record ") or \
            out["scale"]["tare"] != 43.21 or out["scale"]["history"] != history[:8]:
        fail(f"the flow's decode node made {out} of {registers}, the feed's history {history}")
    else:
        print(f"ok: the flow's decode node: {out['payload']}")

    # Silence: no weight, never the last one.
    scale.write("silence 4\n")
    scale.flush()
    silent = [None]

    def no_weight():
        silent[0] = input_registers(port)
        return silent[0] is not None and silent[0][9] & 1 == 0

    if until("the registers of a silent scale", no_weight, 6):
        out = decode_node(silent[0])
        if silent[0][0:8] != [0x7FC0, 0, 0x7FC0, 0, 0x8000, 0, 0x8000, 0] or \
                out["payload"] != "no weight":
            fail(f"a silent scale's registers {silent[0]}, decoded {out['payload']!r}")
        else:
            print("ok: a silent scale's registers NaN and the int32 minimum, 'no weight'")

    # The refusals of the commands table, each as the page names it.
    refusals = [
        ("a read beyond the map", struct.pack(">BHH", 4, 0, 20), {}, bytes([0x84, 2])),
        ("a command of another value", struct.pack(">BHH", 6, 100, 9), {}, bytes([0x86, 3])),
        ("a command to another register", struct.pack(">BHH", 6, 101, 1), {}, bytes([0x86, 2])),
        ("a command from an address not allowed", struct.pack(">BHH", 6, 100, 1),
         {"source_address": "127.0.0.2"}, bytes([0x86, 1])),
        ("another unit id", struct.pack(">BHH", 4, 0, 2), {"unit": 2, "timeout": 1.0}, None),
    ]
    for what, pdu, how, expected in refusals:
        answer = modbus_ask(port, pdu, **how)
        if answer != expected:
            fail(f"{what}: answered {answer and answer.hex()}, the page says "
                 f"{expected and expected.hex()}")
        elif expected and f"exception 0{expected[1]}" not in section:
            fail(f"{what}: exception 0{expected[1]}, which the page does not name")
        else:
            print(f"ok: {what}: {expected.hex() if expected else 'no answer'}")


def main():
    folder = tempfile.mkdtemp(prefix="kav-docs-")
    port = free_port()
    feed = f"http://127.0.0.1:{port}"
    opcua_port = free_port()
    modbus_port = free_port()
    link = os.path.join(folder, "scale")
    # Its standard input steers the scale: a load that stays, a silence.
    processes = [subprocess.Popen([sim, "--link", link, "--ignore-eof", "--rate", "5",
                                   "--decimals", "2", "--scale", "01"], stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  text=True)]
    try:
        check_topic_filters()
        check_csv_recipe()
        check_opcua_page()
        check_modbus_page()
        with open(os.path.join(folder, "opcua-password.txt"), "w", encoding="utf-8") as password:
            password.write("docs-example\n")
        if not until("the simulated scale", lambda: os.path.islink(link), 10):
            return
        with open(os.path.join(folder, "kav-com.xml"), "w", encoding="utf-8") as settings:
            settings.write(f"""<?xml version="1.0" encoding="UTF-8"?>
<settings>
    <basic>
        <language>en</language>
        <unit>kg</unit>
        <comport>{link} - simulated scale</comport>
        <channel>01</channel>
        <baudrate>9600</baudrate>
        <folder>{folder}</folder>
        <loginterval>1</loginterval>
        <logonlyaftermotion>False</logonlyaftermotion>
    </basic>
    <extended>
        <feed><bind>127.0.0.1</bind><port>{port}</port></feed>
        <opcua><port>{opcua_port}</port><username>operator</username>
            <passwordfile>{folder}/opcua-password.txt</passwordfile></opcua>
        <modbus><port>{modbus_port}</port><commands>True</commands><allow>127.0.0.1</allow></modbus>
    </extended>
</settings>
""")
        out = open(os.path.join(folder, "tool.out"), "w")
        processes.append(subprocess.Popen([tool, "--headless"], cwd=folder, stdout=out,
                                          stderr=subprocess.STDOUT))

        def records():
            try:
                status, body = get(feed + "/api/records?since=0")
                return status == 200 and len(json.loads(body)["records"]) >= 2
            except OSError:
                return False

        if not until("two logged records from the tool", records, 30):
            print(open(os.path.join(folder, "tool.out")).read())
            return
        check_curl(feed)
        check_reset_order(feed)
        check_flows(feed)
        log = open(os.path.join(folder, "tool.out"), encoding="utf-8").read()
        if "OPC UA server on" in log:
            check_opcua_server(folder, f"opc.tcp://127.0.0.1:{opcua_port}")
        else:
            # A build without OPC UA (KAV_WITH_OPCUA off) serves none; the page is held to its text.
            print("skipped: the tool serves no OPC UA here: " + (log.splitlines() or [""])[0])
        if "Modbus TCP server on" in log:
            check_modbus_server(modbus_port, processes[0].stdin, folder, feed)
        else:
            # A build without Modbus serves none; the page is held to its text.
            print("skipped: the tool serves no Modbus TCP here: " + (log.splitlines() or [""])[0])
    finally:
        for process in reversed(processes):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(folder, ignore_errors=True)


main()
if failures:
    print(f"docs_examples: {len(failures)} example(s) do not do what the page says")
    sys.exit(1)
print("docs_examples: every example does what the page says")
