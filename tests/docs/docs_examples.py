#!/usr/bin/env python3
# Runs the examples of docs/integration.md and the README where a test can: the curl lines
# against the real tool (headless, on a free loopback port) and the simulated scale, each answer
# with the members the page shows; the Node-RED flows parsed, their wires whole, their HTTP
# paths answered by the tool and the records flow's cursor run against it; the MQTT topic filters
# matching topics the tool publishes; the LibreOffice recipe's filter strings saying what the
# README says.
#   docs_examples.py <kav-setup> <kav-scale-sim> <source dir>
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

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


def curl_examples(text):
    # "$ curl ..." and the lines after it up to the next command: what the page says it answers.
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
    return [(c, s) for c, s in found if c.startswith("curl ")]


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
            table = set(re.findall(r"^\| `(\w+)` \|", docs.split("### `/api/events`")[1], re.M))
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


def check_flows(feed):
    names = sorted(n for n in os.listdir(examples) if n.endswith(".json"))
    for name in names:
        flow = json.load(open(os.path.join(examples, name), encoding="utf-8"))
        ids = {node["id"] for node in flow}
        for node in flow:
            for target in (t for output in node.get("wires", []) for t in output):
                if target not in ids:
                    fail(f"{name}: {node['id']} is wired to {target}, which is not there")
            if node.get("z") and node["z"] not in ids:
                fail(f"{name}: {node['id']} is on the tab {node['z']}, which is not there")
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


def main():
    folder = tempfile.mkdtemp(prefix="kav-docs-")
    port = free_port()
    feed = f"http://127.0.0.1:{port}"
    link = os.path.join(folder, "scale")
    processes = [subprocess.Popen([sim, "--link", link, "--ignore-eof", "--rate", "5",
                                   "--decimals", "2", "--scale", "01"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    try:
        check_topic_filters()
        check_csv_recipe()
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
    <extended><feed><bind>127.0.0.1</bind><port>{port}</port></feed></extended>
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
