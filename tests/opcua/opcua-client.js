#!/usr/bin/env node
// The tests' OPC UA client: a small CLI over node-opcua's OPCUAClient that finds the scale by its
// type, reads, subscribes, calls its methods and waits for a bad status, printing JSON lines.
"use strict";

const crypto = require("crypto");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { performance } = require("perf_hooks");

const usage = `usage: opcua-client.js ENDPOINT COMMAND [options]
commands:
  endpoints                      the server's endpoints, one JSON line each
  find-scale                     the scale found by its type, and its nodes
  read                           find-scale, then the values of the scale's nodes
  subscribe --count N            N data changes of CurrentWeight's Gross
  call SetTare|SetZero|RegisterWeight
                                 the method called on the scale; exit 2 when it is refused
  watch-bad                      reads Gross every 100 ms until its status is bad: a line
                                 when the first read answered, one when Gross turned bad
options:
  --security None|Sign|SignAndEncrypt                  (default None)
  --policy None|Basic256Sha256|Aes128_Sha256_RsaOaep|Aes256_Sha256_RsaPss
                                 (default None on a None channel, else Basic256Sha256)
  --user NAME --password-file FILE                     (anonymous without)
  --pki DIR                      the client's certificate store, made on first use
                                 (default: a new folder, removed at the end)
  --request-timeout S            bound on connecting and on each request (default 10)
  --timeout S                    bound on subscribe and watch-bad (default 10)
exit: 0 done, 1 error (on stderr as JSON, with the server's status where it gave one),
      2 the server refused the call (its status printed), 64 wrong usage`;

const scalesUri = "http://opcfoundation.org/UA/Scales";
const diUri = "http://opcfoundation.org/UA/DI";
const machineryUri = "http://opcfoundation.org/UA/Machinery";

// Our JSON goes to stdout alone: node-opcua's own logs are sent to stderr.
const writeLine = (object) => process.stdout.write(JSON.stringify(object) + "\n");
console.log = console.error;
console.info = console.error;

class UsageError extends Error {}
// A status the server answered with, as opposed to a failure of the client or the connection.
class BadStatus extends Error {
  constructor(what, statusCode) {
    super(`${what}: ${statusCode.name}`);
    this.status = statusCode.name;
  }
}

function parseArguments(argv) {
  const valued = new Set([
    "--security", "--policy", "--user", "--password-file", "--pki", "--request-timeout",
    "--timeout", "--count"]);
  const options = {};
  const positional = [];
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    if (a === "--help" || a === "-h") {
      options.help = true;
    } else if (valued.has(a)) {
      if (i + 1 >= argv.length) throw new UsageError(`${a} needs a value`);
      options[a.slice(2)] = argv[++i];
    } else if (a.startsWith("--")) {
      throw new UsageError(`unknown option ${a}`);
    } else {
      positional.push(a);
    }
  }
  return { options, positional };
}

function seconds(text, name, fallback) {
  if (text === undefined) return fallback;
  const value = Number(text);
  if (!Number.isFinite(value) || value <= 0) throw new UsageError(`${name} takes seconds > 0`);
  return value;
}

// node-opcua lives in a cache outside the checkout (scripts/install-node-opcua): KAV_NODE_OPCUA,
// else the cache's folder named after this lock's hash, else wherever Node.js finds it.
function loadNodeOpcua() {
  const places = [];
  if (process.env.KAV_NODE_OPCUA) places.push(process.env.KAV_NODE_OPCUA);
  try {
    const lock = fs.readFileSync(path.join(__dirname, "package-lock.json"));
    const hash = crypto.createHash("sha256").update(lock).digest("hex").slice(0, 16);
    places.push(path.join(os.homedir(), ".cache", "kav-setup", `node-opcua-${hash}`));
  } catch (_) {
    // Without the lock beside it, only KAV_NODE_OPCUA and Node.js's own search are left.
  }
  for (const place of places) {
    const module = path.join(place, "node_modules", "node-opcua");
    if (fs.existsSync(module)) return require(module);
  }
  try {
    return require("node-opcua");
  } catch (error) {
    throw new Error(`node-opcua not found in ${places.join(", ") || "KAV_NODE_OPCUA"} ` +
                    `(run scripts/install-node-opcua): ${error.message}`);
  }
}

const opcua = loadNodeOpcua();
const {
  AttributeIds, BrowseDirection, ClientMonitoredItem, ClientSubscription, DataType,
  MessageSecurityMode, NodeClass, OPCUACertificateManager, OPCUAClient, SecurityPolicy,
  TimestampsToReturn, UserTokenType, makeNodeId, resolveNodeId,
} = opcua;

function withDeadline(promise, ms, what) {
  let timer;
  const deadline = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, deadline]).finally(() => clearTimeout(timer));
}

const sameUri = (a, b) => a.replace(/\/$/, "") === b.replace(/\/$/, "");

// A value as JSON: structures by their fields' own names (Gross, not gross), LocalizedText as
// its text, NodeIds and dates as strings, byte strings as base64.
function plain(value) {
  if (value === null || value === undefined) return null;
  if (Array.isArray(value) || (ArrayBuffer.isView(value) && !Buffer.isBuffer(value))) {
    return Array.from(value, plain);
  }
  if (Buffer.isBuffer(value)) return value.toString("base64");
  if (value instanceof Date) return value.toISOString();
  if (typeof value !== "object") return typeof value === "bigint" ? value.toString() : value;
  if (value instanceof opcua.LocalizedText) return value.text;
  if (value instanceof opcua.QualifiedName) return value.toString();
  if (value instanceof opcua.NodeId || value instanceof opcua.ExpandedNodeId) {
    return value.toString();
  }
  // A structure whose type the client could not learn (node-opcua does not export the class).
  if (value.constructor && value.constructor.name === "OpaqueStructure") {
    return { opaqueTypeId: value.nodeId.toString(), body: value.buffer.toString("base64") };
  }
  const schema = value.schema;
  if (schema && Array.isArray(schema.fields)) {
    const out = {};
    for (const field of schema.fields) out[field.originalName || field.name] = plain(value[field.name]);
    return out;
  }
  return JSON.parse(JSON.stringify(value));
}

function valueEntry(dataValue) {
  const variant = dataValue.value;
  return {
    value: variant ? plain(variant.value) : null,
    dataType: variant ? DataType[variant.dataType] : null,
    status: dataValue.statusCode.name,
    sourceTimestamp: dataValue.sourceTimestamp ? dataValue.sourceTimestamp.toISOString() : null,
  };
}

// Now in ms since the epoch, with the fraction that Date.now() lacks.
const preciseNow = () => performance.timeOrigin + performance.now();

async function browseAll(session, nodeId, { referenceTypeId = "HierarchicalReferences",
                                            direction = BrowseDirection.Forward } = {}) {
  let result = await session.browse({
    nodeId, referenceTypeId, includeSubtypes: true, browseDirection: direction, nodeClassMask: 0,
    resultMask: 0x3f,
  });
  if (result.statusCode.isNotGood()) throw new BadStatus(`browse ${nodeId}`, result.statusCode);
  const references = [...(result.references || [])];
  while (result.continuationPoint && result.continuationPoint.length > 0) {
    result = await session.browseNext(result.continuationPoint, false);
    if (result.statusCode.isNotGood()) throw new BadStatus(`browseNext ${nodeId}`, result.statusCode);
    references.push(...(result.references || []));
  }
  return references;
}

async function readOne(session, nodeId, attributeId) {
  const dataValue = await session.read({ nodeId, attributeId });
  if (dataValue.statusCode.isNotGood()) {
    throw new BadStatus(`read ${nodeId} attribute ${attributeId}`, dataValue.statusCode);
  }
  return dataValue.value.value;
}

function childByName(references, namespaceIndex, name, what) {
  const found = references.filter((r) =>
    r.browseName.name === name && r.browseName.namespaceIndex === namespaceIndex);
  if (found.length > 1) throw new Error(`${what}: ${found.length} children named ${name}`);
  return found.length === 1 ? found[0] : null;
}

// The scale: the object below Objects/DeviceSet whose type is SimpleScaleType of the Scales
// namespace (or a subtype of it), found by the type and never by its own name or NodeId; and
// the reference from Objects/Machines to it.
async function findScale(session) {
  const namespaces = await session.readNamespaceArray();
  const indexOf = (uri) => {
    const index = namespaces.findIndex((n) => sameUri(n, uri));
    if (index < 0) throw new Error(`the server has no namespace ${uri} (it has ${namespaces.join(", ")})`);
    return index;
  };
  const scales = indexOf(scalesUri), di = indexOf(diUri), machinery = indexOf(machineryUri);

  const objects = await browseAll(session, resolveNodeId("ObjectsFolder"));
  const deviceSet = childByName(objects, di, "DeviceSet", "Objects");
  if (!deviceSet) throw new Error("Objects has no DeviceSet of the DI namespace");
  const machines = childByName(objects, machinery, "Machines", "Objects");
  if (!machines) throw new Error("Objects has no Machines of the Machinery namespace");

  const typeIsScale = new Map();
  const isSimpleScaleType = async (typeId) => {
    const key = typeId.toString();
    if (typeIsScale.has(key)) return typeIsScale.get(key);
    const browseName = await readOne(session, typeId, AttributeIds.BrowseName);
    let answer = browseName.namespaceIndex === scales && browseName.name === "SimpleScaleType";
    if (!answer) {
      const supertypes = await browseAll(session, typeId, {
        referenceTypeId: "HasSubtype", direction: BrowseDirection.Inverse });
      for (const s of supertypes) {
        if (await isSimpleScaleType(s.nodeId)) answer = true;
      }
    }
    typeIsScale.set(key, answer);
    return answer;
  };

  const devices = await browseAll(session, deviceSet.nodeId.toString());
  const candidates = [];
  for (const d of devices) {
    if (d.nodeClass !== NodeClass.Object || !d.typeDefinition || d.typeDefinition.isEmpty()) continue;
    if (await isSimpleScaleType(makeNodeId(d.typeDefinition.value, d.typeDefinition.namespace))) {
      candidates.push(d);
    }
  }
  if (candidates.length !== 1) {
    throw new Error(`DeviceSet holds ${candidates.length} objects of type SimpleScaleType, not one`);
  }
  const scale = candidates[0];
  const scaleId = scale.nodeId.toString();

  const machineRefs = await browseAll(session, machines.nodeId.toString());
  const fromMachines = machineRefs.find((r) => r.nodeId.toString() === scaleId);
  if (!fromMachines) throw new Error(`Objects/Machines does not reference the scale ${scaleId}`);
  const machinesReference = await readOne(session, fromMachines.referenceTypeId, AttributeIds.BrowseName);

  const scaleChildren = await browseAll(session, scaleId);
  const nodes = {};
  const methods = {};
  const identification = {};
  const need = (references, name, what, namespaceIndex = scales) => {
    const r = childByName(references, namespaceIndex, name, what);
    if (!r) throw new Error(`${what} has no ${name} of namespace ${namespaces[namespaceIndex]}`);
    return r;
  };
  // EngineeringUnits is namespace zero's in the models' own types; the tool's is taken too.
  const optional = (references, name, what) =>
    childByName(references, scales, name, what) || childByName(references, 0, name, what);

  for (const [weight, required, extra] of [
    ["CurrentWeight", ["Gross", "Net", "Tare", "WeightStable", "TareMode"],
     ["Overload", "Underload", "EngineeringUnits", "WeightId"]],
    ["RegisteredWeight", ["WeightId"],
     ["Gross", "Net", "Tare", "WeightStable", "TareMode", "Overload", "Underload", "EngineeringUnits"]],
  ]) {
    const w = need(scaleChildren, weight, "the scale");
    nodes[weight] = w.nodeId.toString();
    const children = await browseAll(session, nodes[weight]);
    for (const name of required) nodes[`${weight}.${name}`] = need(children, name, weight).nodeId.toString();
    for (const name of extra) {
      const r = optional(children, name, weight);
      if (r) nodes[`${weight}.${name}`] = r.nodeId.toString();
    }
  }
  for (const name of ["SetTare", "SetZero", "RegisterWeight"]) {
    const m = need(scaleChildren, name, "the scale");
    if (m.nodeClass !== NodeClass.Method) throw new Error(`the scale's ${name} is no method`);
    methods[name] = m.nodeId.toString();
  }
  // DI's identification properties sit on the device; a device may keep them in its
  // Identification group instead.
  const identificationGroup = childByName(scaleChildren, di, "Identification", "the scale");
  const groupChildren = identificationGroup ?
    await browseAll(session, identificationGroup.nodeId.toString()) : [];
  for (const name of ["Manufacturer", "Model", "SerialNumber", "SoftwareRevision", "DeviceClass",
                      "HardwareRevision"]) {
    const r = childByName(scaleChildren, di, name, "the scale") ||
              childByName(groupChildren, di, name, "Identification");
    if (r) identification[name] = r.nodeId.toString();
  }

  return {
    scale: scaleId,
    browseName: scale.browseName.name,
    browseNamespace: namespaces[scale.browseName.namespaceIndex],
    typeDefinition: scale.typeDefinition.toString(),
    deviceSet: deviceSet.nodeId.toString(),
    machines: machines.nodeId.toString(),
    machinesReference: machinesReference.name,
    nodes, methods, identification,
  };
}

async function readScale(session, found) {
  const entries = [...Object.entries(found.nodes), ...Object.entries(found.identification)];
  const dataValues = await session.read(entries.map(([, nodeId]) => ({
    nodeId, attributeId: AttributeIds.Value })));
  const values = {};
  entries.forEach(([name], i) => { values[name] = valueEntry(dataValues[i]); });
  return values;
}

function subscribe(session, nodeId, count, timeoutMs) {
  return new Promise((resolve, reject) => {
    let received = 0;
    let done = false;
    const subscription = ClientSubscription.create(session, {
      requestedPublishingInterval: 10, requestedLifetimeCount: 6000, requestedMaxKeepAliveCount: 100,
      maxNotificationsPerPublish: 0, publishingEnabled: true, priority: 1,
    });
    const finish = (error) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      if (error) reject(error); else resolve(subscription);
    };
    const timer = setTimeout(() => finish(new Error(
      `subscribe: ${received} of ${count} data changes within ${timeoutMs / 1000} s`)), timeoutMs);
    subscription.on("started", () => {
      console.error(JSON.stringify({ subscription: subscription.subscriptionId,
                                     publishingInterval: subscription.publishingInterval }));
    });
    subscription.on("internal_error", (error) => finish(error));
    const item = ClientMonitoredItem.create(
      subscription, { nodeId, attributeId: AttributeIds.Value },
      { samplingInterval: 0, discardOldest: true, queueSize: 10 }, TimestampsToReturn.Both);
    item.on("err", (message) => finish(new Error(`monitored item: ${message}`)));
    item.on("changed", (dataValue) => {
      if (done) return;
      const receivedAt = preciseNow();
      const entry = valueEntry(dataValue);
      writeLine({ value: entry.value, status: entry.status, sourceTimestamp: entry.sourceTimestamp,
                  serverTimestamp: dataValue.serverTimestamp ?
                    dataValue.serverTimestamp.getTime() + (dataValue.serverPicoseconds || 0) / 1e9 : null,
                  receivedAt });
      if (++received >= count) finish(null);
    });
  });
}

async function watchBad(session, nodeId, timeoutMs) {
  const start = preciseNow();
  let reads = 0;
  for (;;) {
    const dataValue = await session.read({ nodeId, attributeId: AttributeIds.Value });
    // The first answer tells a caller that the watch runs: what it times may start now.
    if (reads++ === 0) writeLine({ watching: nodeId, status: dataValue.statusCode.name });
    const elapsed = preciseNow() - start;
    if (dataValue.statusCode.isBad()) {
      // badAt on the epoch's clock lets a caller measure from its own moment, not the first read.
      return { status: dataValue.statusCode.name, elapsedMs: Math.round(elapsed), reads,
               badAt: preciseNow() };
    }
    if (elapsed > timeoutMs) {
      throw new Error(`watch-bad: Gross still ${dataValue.statusCode.name} after ${timeoutMs / 1000} s`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

function securityOf(options) {
  const modes = { None: MessageSecurityMode.None, Sign: MessageSecurityMode.Sign,
                  SignAndEncrypt: MessageSecurityMode.SignAndEncrypt };
  const policies = {
    None: SecurityPolicy.None, Basic256Sha256: SecurityPolicy.Basic256Sha256,
    Aes128_Sha256_RsaOaep: SecurityPolicy.Aes128_Sha256_RsaOaep,
    Aes256_Sha256_RsaPss: SecurityPolicy.Aes256_Sha256_RsaPss,
  };
  const modeName = options.security || "None";
  if (!(modeName in modes)) throw new UsageError(`--security ${modeName}: not ${Object.keys(modes).join("|")}`);
  const policyName = options.policy || (modeName === "None" ? "None" : "Basic256Sha256");
  if (!(policyName in policies)) {
    throw new UsageError(`--policy ${policyName}: not ${Object.keys(policies).join("|")}`);
  }
  if ((modeName === "None") !== (policyName === "None")) {
    throw new UsageError(`--security ${modeName} does not go with --policy ${policyName}`);
  }
  return { securityMode: modes[modeName], securityPolicy: policies[policyName] };
}

function identityOf(options) {
  if (options.user === undefined) {
    if (options["password-file"] !== undefined) throw new UsageError("--password-file needs --user");
    return { type: UserTokenType.Anonymous };
  }
  if (options["password-file"] === undefined) throw new UsageError("--user needs --password-file");
  // The file's one line; its line end is no part of the password.
  const password = fs.readFileSync(options["password-file"], "utf8").replace(/\r?\n$/, "");
  return { type: UserTokenType.UserName, userName: options.user, password };
}

async function main() {
  const { options, positional } = parseArguments(process.argv.slice(2));
  if (options.help) {
    process.stdout.write(usage + "\n");
    return 0;
  }
  const [endpoint, command, ...rest] = positional;
  const commands = ["endpoints", "find-scale", "read", "subscribe", "call", "watch-bad"];
  if (!endpoint || !commands.includes(command)) throw new UsageError(usage);
  const methodName = command === "call" ? rest.shift() : undefined;
  if (command === "call" && !["SetTare", "SetZero", "RegisterWeight"].includes(methodName)) {
    throw new UsageError("call takes SetTare, SetZero or RegisterWeight");
  }
  if (rest.length > 0) throw new UsageError(`unexpected ${rest.join(" ")}`);
  const requestMs = seconds(options["request-timeout"], "--request-timeout", 10) * 1000;
  const waitMs = seconds(options.timeout, "--timeout", 10) * 1000;
  const count = command === "subscribe" ? Number(options.count || 1) : 0;
  if (command === "subscribe" && !(Number.isInteger(count) && count > 0)) {
    throw new UsageError("--count takes a whole number > 0");
  }
  const security = securityOf(options);
  const identity = identityOf(options);

  // A store of its own per run unless the caller keeps one (a certificate the server must trust).
  const pki = options.pki ? path.resolve(options.pki) :
    fs.mkdtempSync(path.join(os.tmpdir(), "opcua-client-pki-"));
  fs.mkdirSync(pki, { recursive: true });
  const certificateManager = new OPCUACertificateManager({
    rootFolder: pki, automaticallyAcceptUnknownCertificate: true });

  // The whole run is bounded too, whatever node-opcua waits for inside.
  const watchdog = setTimeout(() => {
    process.stderr.write(JSON.stringify({ error: "gave up: the run took too long" }) + "\n");
    process.exit(1);
  }, requestMs * 4 + waitMs + 5000);
  watchdog.unref();

  const client = OPCUAClient.create({
    applicationName: "kav-setup tests",
    ...security,
    endpointMustExist: false,
    connectionStrategy: { maxRetry: 0, initialDelay: 100, maxDelay: 200 },
    clientCertificateManager: certificateManager,
    defaultTransactionTimeout: requestMs,
    transportTimeout: requestMs,
    requestedSessionTimeout: Math.max(60000, waitMs + requestMs * 2),
    keepSessionAlive: false,
  });
  let session = null;
  let subscription = null;
  let code = 0;
  try {
    await withDeadline(client.connect(endpoint), requestMs, `connect to ${endpoint}`);
    if (command === "endpoints") {
      const endpoints = await withDeadline(client.getEndpoints(), requestMs, "GetEndpoints");
      for (const e of endpoints) {
        writeLine({
          endpointUrl: e.endpointUrl, securityMode: MessageSecurityMode[e.securityMode],
          securityPolicyUri: e.securityPolicyUri, securityLevel: e.securityLevel,
          userTokens: (e.userIdentityTokens || []).map((t) => ({
            policyId: t.policyId, tokenType: UserTokenType[t.tokenType],
            securityPolicyUri: t.securityPolicyUri || null })),
        });
      }
      return 0;
    }
    session = await withDeadline(client.createSession(identity), requestMs, "CreateSession");
    const found = await withDeadline(findScale(session), requestMs * 2, "finding the scale");
    if (command === "find-scale") {
      writeLine(found);
    } else if (command === "read") {
      const values = await withDeadline(readScale(session, found), requestMs, "Read");
      writeLine({ scale: found.scale, values });
    } else if (command === "subscribe") {
      subscription = await subscribe(session, found.nodes["CurrentWeight.Gross"], count, waitMs);
    } else if (command === "call") {
      const result = await withDeadline(session.call({
        objectId: found.scale, methodId: found.methods[methodName], inputArguments: [] }),
      requestMs, `Call ${methodName}`);
      writeLine({ method: methodName, status: result.statusCode.name });
      code = result.statusCode.isGood() ? 0 : 2;
    } else if (command === "watch-bad") {
      writeLine(await watchBad(session, found.nodes["CurrentWeight.Gross"], waitMs));
    }
    return code;
  } finally {
    // Closing is bounded as well: a server that went away must not hold the exit.
    const bounded = (promise, what) => withDeadline(promise, 2000, what).catch(() => {});
    if (subscription) await bounded(subscription.terminate(), "DeleteSubscriptions");
    if (session) await bounded(session.close(), "CloseSession");
    await bounded(client.disconnect(), "disconnect");
    if (!options.pki) fs.rmSync(pki, { recursive: true, force: true });
  }
}

main().then(
  (code) => process.exit(code),
  (error) => {
    if (error instanceof UsageError) {
      process.stderr.write(error.message + "\n");
      process.exit(64);
    }
    const report = { error: error.message };
    if (error instanceof BadStatus) report.status = error.status;
    // node-opcua's service faults carry the status in their message ("... BadUserAccessDenied").
    const status = /\b(Bad[A-Za-z]+)\b/.exec(error.message);
    if (!report.status && status) report.status = status[1];
    process.stderr.write(JSON.stringify(report) + "\n");
    process.exit(1);
  });
