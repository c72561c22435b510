// Building the scale object of the Scales model: its type's mandatory members, the optional ones
// the tool fills, its identification and its place in DeviceSet and Machines.
#include "opcua/scale_model.h"

#include <kav_opcua_nodesets/di_nodeids.h>
#include <kav_opcua_nodesets/namespace_di_generated.h>
#include <kav_opcua_nodesets/namespace_machinery_generated.h>
#include <kav_opcua_nodesets/namespace_packml_generated.h>
#include <kav_opcua_nodesets/namespace_scales_generated.h>
#include <kav_opcua_nodesets/scales_nodeids.h>
#include <kav_opcua_nodesets/types_di_generated.h>
#include <kav_opcua_nodesets/types_packml_generated.h>
#include <kav_opcua_nodesets/types_scales_generated.h>

#include <optional>
#include <stdexcept>

namespace kav {

namespace {

// Namespace indexes depend on the order in which a server loads its models, so the models are
// known here by URI and turned into indexes by namespaceOf.
constexpr const char* diUri = "http://opcfoundation.org/UA/DI/";
constexpr const char* machineryUri = "http://opcfoundation.org/UA/Machinery/";
constexpr const char* scalesUri = "http://opcfoundation.org/UA/Scales";
// Machinery's Machines folder and its MachineIdentificationType.
constexpr UA_UInt32 machinesFolder = 1001;
// Both numbers mean something only together with Machinery's namespace index; in another namespace
// they would name other nodes.
constexpr UA_UInt32 machineIdentificationType = 1012;

// A failed step of the build, with the library's words for it.
struct ModelError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Turns a bad status into a ModelError, which unwinds the whole build to buildScaleModel. The text
// reads like "scale object: BadNodeIdExists": the step first, then the library's name for the
// status.
void check(UA_StatusCode status, const std::string& what) {
    if (status != UA_STATUSCODE_GOOD) {
        throw ModelError(what + ": " + UA_StatusCode_name(status));
    }
}

// Works only after the model with this URI has been loaded; before that the lookup fails and the
// build ends with "namespace " and the URI.
UA_UInt16 namespaceOf(UA_Server* server, const char* uri) {
    size_t index = 0;
    check(UA_Server_getNamespaceByName(server, UA_STRING(const_cast<char*>(uri)), &index),
          std::string("namespace ") + uri);
    return static_cast<UA_UInt16>(index);
}

// Index 0 is the OPC UA base namespace, so a field left at its default would silently point there;
// buildScale fills all four before it passes them on.
struct Namespaces {
    UA_UInt16 di = 0;
    UA_UInt16 machinery = 0;
    UA_UInt16 scales = 0;
    UA_UInt16 own = 0;
};

// The node under `origin` by the browse names of the path, each in its namespace.
UA_NodeId child(UA_Server* server, const UA_NodeId& origin, UA_UInt16 ns, const char* name) {
    // The path has a single element, so this finds direct children only. The name is borrowed for
    // the call and not freed.
    const UA_QualifiedName path = UA_QUALIFIEDNAME(ns, const_cast<char*>(name));
    UA_BrowsePathResult result = UA_Server_browseSimplifiedBrowsePath(server, origin, 1, &path);
    UA_NodeId found = UA_NODEID_NULL;
    const UA_StatusCode status = result.statusCode;
    if (status == UA_STATUSCODE_GOOD && result.targetsSize > 0) {
        // The result owns its target ids, so the id is copied out before the result is cleared.
        UA_NodeId_copy(&result.targets[0].targetId.nodeId, &found);
    }
    UA_BrowsePathResult_clear(&result);
    // Checked after the clear, because a throw before it would leak the result. The status was
    // saved above for the same reason.
    check(status, std::string("member ") + name);
    return found;
}

// The member where the owner has it.
std::optional<UA_NodeId> optionalChild(UA_Server* server, const UA_NodeId& origin, UA_UInt16 ns,
                                       const char* name) {
    // The same lookup as in child, but a failure of any kind gives an empty optional instead of
    // ending the build.
    const UA_QualifiedName path = UA_QUALIFIEDNAME(ns, const_cast<char*>(name));
    UA_BrowsePathResult result = UA_Server_browseSimplifiedBrowsePath(server, origin, 1, &path);
    std::optional<UA_NodeId> found;
    if (result.statusCode == UA_STATUSCODE_GOOD && result.targetsSize > 0) {
        found = UA_NODEID_NULL;
        UA_NodeId_copy(&result.targets[0].targetId.nodeId, &*found);
    }
    UA_BrowsePathResult_clear(&result);
    return found;
}

// An optional property of a weight item: read-only, its value written by the tool.
UA_NodeId addProperty(UA_Server* server, const UA_NodeId& parent, UA_UInt16 scalesNs,
                      UA_UInt16 ownNs, const std::string& path, const char* name,
                      const UA_DataType& type) {
    // The display name borrows the caller's text, which needs to last only for the call below,
    // since the server keeps its own copy of the attributes.
    UA_VariableAttributes attributes = UA_VariableAttributes_default;
    attributes.displayName = UA_LOCALIZEDTEXT(const_cast<char*>(""), const_cast<char*>(name));
    attributes.dataType = type.typeId;
    attributes.valueRank = UA_VALUERANK_SCALAR;
    attributes.accessLevel = UA_ACCESSLEVELMASK_READ;
    UA_NodeId id = UA_NODEID_NULL;
    // The node id is the path with the name added, such as "Scale.CurrentWeight.Gross", so clients
    // meet the same id after each start. The joined string is a temporary that lives until this
    // whole statement ends, which covers the call; kept in an id beyond it, the pointer would
    // dangle.
    check(UA_Server_addVariableNode(
              server, UA_NODEID_STRING(ownNs, const_cast<char*>((path + "." + name).c_str())),
              parent, UA_NODEID_NUMERIC(0, UA_NS0ID_HASPROPERTY),
              UA_QUALIFIEDNAME(scalesNs, const_cast<char*>(name)),
              UA_NODEID_NUMERIC(0, UA_NS0ID_PROPERTYTYPE), attributes, nullptr, &id),
          std::string("member ") + name);
    return id;
}

// A weight item (CurrentWeight or RegisteredWeight) with the optional members the tool fills.
WeightNodes weightMembers(UA_Server* server, const UA_NodeId& item, const Namespaces& ns,
                          const std::string& path, bool withId) {
    WeightNodes nodes;
    // A deep copy, so that the caller may clear its own id, as buildScale does with the registered
    // weight's, while this one lives until clearScaleNodes.
    UA_NodeId_copy(&item, &nodes.value);
    nodes.gross =
        addProperty(server, item, ns.scales, ns.own, path, "Gross", UA_TYPES[UA_TYPES_DOUBLE]);
    nodes.net =
        addProperty(server, item, ns.scales, ns.own, path, "Net", UA_TYPES[UA_TYPES_DOUBLE]);
    nodes.tare =
        addProperty(server, item, ns.scales, ns.own, path, "Tare", UA_TYPES[UA_TYPES_DOUBLE]);
    nodes.stable = addProperty(server, item, ns.scales, ns.own, path, "WeightStable",
                               UA_TYPES[UA_TYPES_BOOLEAN]);
    // Only the registered weight gets an id, the number of its record; for the current weight the
    // field stays as WeightNodes starts it.
    if (withId) {
        nodes.weightId = addProperty(server, item, ns.scales, ns.own, path, "WeightId",
                                     UA_TYPES[UA_TYPES_STRING]);
    }
    // These four are looked up, not added: they came into being with the item from its type. If
    // one were missing, child would throw and the server would not start. EngineeringUnits belongs
    // to the base namespace, hence the 0.
    nodes.tareMode = child(server, item, ns.scales, "TareMode");
    nodes.units = child(server, item, 0, "EngineeringUnits");
    nodes.overload = child(server, item, ns.scales, "Overload");
    nodes.underload = child(server, item, ns.scales, "Underload");
    return nodes;
}

// The variant only points at the local string, which in turn borrows the text's buffer. The write
// copies the value, so nothing is cleared here; clearing the variant would free memory it does not
// own.
void writeText(UA_Server* server, const UA_NodeId& node, const std::string& text) {
    UA_String value = UA_STRING(const_cast<char*>(text.c_str()));
    UA_Variant variant;
    UA_Variant_setScalar(&variant, &value, &UA_TYPES[UA_TYPES_STRING]);
    check(UA_Server_writeValue(server, node, variant), "identification");
}

// Needed beside writeText because the server refuses a value whose type differs from the node's:
// Manufacturer and Model are localized texts, the other identification members plain strings. The
// empty first argument leaves the locale open.
void writeLocalized(UA_Server* server, const UA_NodeId& node, const std::string& text) {
    UA_LocalizedText value =
        UA_LOCALIZEDTEXT(const_cast<char*>(""), const_cast<char*>(text.c_str()));
    UA_Variant variant;
    UA_Variant_setScalar(&variant, &value, &UA_TYPES[UA_TYPES_LOCALIZEDTEXT]);
    check(UA_Server_writeValue(server, node, variant), "identification");
}

// The identification on the device (DI's properties) and in its Identification add-in (as
// Machinery asks of a machine in its Machines folder).
void identify(UA_Server* server, const UA_NodeId& scale, const Namespaces& ns,
              const ScaleIdentity& identity) {
    // Each owner's members where its type has them: the add-in's type lacks some.
    const auto fill = [&](const UA_NodeId& owner) {
        if (const auto node = optionalChild(server, owner, ns.di, "Manufacturer")) {
            writeLocalized(server, *node, identity.manufacturer);
        }
        if (const auto node = optionalChild(server, owner, ns.di, "SerialNumber")) {
            writeText(server, *node, identity.serialNumber);
        }
        if (const auto node = optionalChild(server, owner, ns.di, "SoftwareRevision")) {
            writeText(server, *node, identity.softwareRevision);
        }
        if (const auto node = optionalChild(server, owner, ns.di, "ProductInstanceUri")) {
            // Serial number 4711 gives "urn:kav-setup:scale:4711". Without a serial number it ends
            // in "unnamed", so two such scales carry the same URI.
            writeText(server, *node,
                      "urn:kav-setup:scale:" +
                          (identity.serialNumber.empty() ? "unnamed" : identity.serialNumber));
        }
    };
    // The device's own members come first. The three written after it go through child, not
    // optionalChild, so the build fails if the device lacks one of them.
    fill(scale);
    writeLocalized(server, child(server, scale, ns.di, "Model"), identity.model);
    writeText(server, child(server, scale, ns.di, "DeviceClass"), "Scale");
    writeText(server, child(server, scale, ns.di, "HardwareRevision"), "");

    UA_ObjectAttributes attributes = UA_ObjectAttributes_default;
    attributes.displayName =
        UA_LOCALIZEDTEXT(const_cast<char*>(""), const_cast<char*>("Identification"));
    UA_NodeId added = UA_NODEID_NULL;
    // The add-in is an object of its own below the scale, with a type from Machinery but a browse
    // name in DI's namespace. Creating it also creates its type's mandatory members, which fill
    // then looks for, so it cannot be filled earlier.
    check(UA_Server_addObjectNode(
              server, UA_NODEID_STRING(ns.own, const_cast<char*>("Scale.Identification")), scale,
              UA_NODEID_NUMERIC(0, UA_NS0ID_HASADDIN),
              UA_QUALIFIEDNAME(ns.di, const_cast<char*>("Identification")),
              UA_NODEID_NUMERIC(ns.machinery, machineIdentificationType), attributes, nullptr,
              &added),
          "Identification");
    fill(added);
    // The id was needed only to fill the add-in; unlike those in ScaleNodes it is not kept.
    UA_NodeId_clear(&added);
}

// A method of the type offered on the object: referenced, as the library instantiates them.
UA_NodeId offer(UA_Server* server, const UA_NodeId& scale, UA_UInt16 scalesNs, UA_UInt32 method,
                const char* name) {
    // No new node is made: the id is that of the method on the type, and the scale gets a forward
    // reference to it. The callback and context that OpcuaServer::start sets on this id therefore
    // sit on the type's node, which is why callMethod checks that the object called is the scale.
    // A numeric id holds no memory of its own.
    const UA_NodeId id = UA_NODEID_NUMERIC(scalesNs, method);
    check(UA_Server_addReference(server, scale, UA_NODEID_NUMERIC(0, UA_NS0ID_HASCOMPONENT),
                                 UA_EXPANDEDNODEID_NUMERIC(scalesNs, method), true),
          std::string("method ") + name);
    return id;
}

// Throws ModelError at the first step that fails and undoes nothing: ids already stored in nodes
// stay there, and nodes already added stay in the server. OpcuaServer::start then deletes the
// server and clears the ids.
void buildScale(UA_Server* server, const ScaleIdentity& identity, ScaleNodes& nodes) {
    // The order matters: each model's nodes refer to types of models loaded before it, Machinery
    // to DI's and Scales to those of the others. The namespace lookups below need the models
    // loaded too.
    check(namespace_di_generated(server), "DI model");
    check(namespace_machinery_generated(server), "Machinery model");
    check(namespace_packml_generated(server), "PackML model");
    check(namespace_scales_generated(server), "Scales model");
    Namespaces ns;
    ns.di = namespaceOf(server, diUri);
    ns.machinery = namespaceOf(server, machineryUri);
    ns.scales = namespaceOf(server, scalesUri);
    // Adding a namespace returns its index directly, so unlike the others it needs no lookup and
    // no check.
    ns.own = UA_Server_addNamespace(server, scaleNamespaceUri);

    UA_ObjectAttributes attributes = UA_ObjectAttributes_default;
    attributes.displayName = UA_LOCALIZEDTEXT(const_cast<char*>(""), const_cast<char*>("Scale"));
    // Made as a SimpleScaleType, so the library creates the type's mandatory members along with
    // it, CurrentWeight among them. It hangs below DI's DeviceSet. The new id goes straight into
    // nodes.scale, which the steps below and callMethod rely on.
    check(UA_Server_addObjectNode(server, UA_NODEID_STRING(ns.own, const_cast<char*>("Scale")),
                                  UA_NODEID_NUMERIC(ns.di, UA_DIID_DEVICESET),
                                  UA_NODEID_NUMERIC(0, UA_NS0ID_HASCOMPONENT),
                                  UA_QUALIFIEDNAME(ns.own, const_cast<char*>("Scale")),
                                  UA_NODEID_NUMERIC(ns.scales, UA_SCALESID_SIMPLESCALETYPE),
                                  attributes, nullptr, &nodes.scale),
          "scale object");
    // A second reference to the same object, not a copy: clients that browse Machines and those
    // that browse DeviceSet reach one scale.
    check(
        UA_Server_addReference(server, UA_NODEID_NUMERIC(ns.machinery, machinesFolder),
                               UA_NODEID_NUMERIC(0, UA_NS0ID_ORGANIZES),
                               UA_EXPANDEDNODEID_STRING(ns.own, const_cast<char*>("Scale")), true),
        "Machines folder");

    // CurrentWeight is there already as a mandatory member of the type; RegisteredWeight is
    // optional and has to be added by hand below.
    const UA_NodeId current = child(server, nodes.scale, ns.scales, "CurrentWeight");
    nodes.current = weightMembers(server, current, ns, "Scale.CurrentWeight", false);

    UA_VariableAttributes registered = UA_VariableAttributes_default;
    registered.displayName =
        UA_LOCALIZEDTEXT(const_cast<char*>(""), const_cast<char*>("RegisteredWeight"));
    // Must be the structure that writeWeight later writes to this node, a WeightType scalar, or
    // the server would refuse those writes as a type mismatch.
    registered.dataType = UA_NODEID_NUMERIC(ns.scales, UA_SCALESID_WEIGHTTYPE);
    registered.valueRank = UA_VALUERANK_SCALAR;
    registered.accessLevel = UA_ACCESSLEVELMASK_READ;
    UA_NodeId registeredId = UA_NODEID_NULL;
    check(UA_Server_addVariableNode(
              server, UA_NODEID_STRING(ns.own, const_cast<char*>("Scale.RegisteredWeight")),
              nodes.scale, UA_NODEID_NUMERIC(0, UA_NS0ID_HASCOMPONENT),
              UA_QUALIFIEDNAME(ns.scales, const_cast<char*>("RegisteredWeight")),
              UA_NODEID_NUMERIC(ns.scales, UA_SCALESID_WEIGHTITEMTYPE), registered, nullptr,
              &registeredId),
          "RegisteredWeight");
    // The item must exist before its members can be attached. The path is the item's own node id,
    // so its members get ids such as "Scale.RegisteredWeight.WeightId".
    nodes.registered = weightMembers(server, registeredId, ns, "Scale.RegisteredWeight", true);
    UA_NodeId_clear(&registeredId);

    identify(server, nodes.scale, ns, identity);

    nodes.setTare =
        offer(server, nodes.scale, ns.scales, UA_SCALESID_SCALEDEVICETYPE_SETTARE, "SetTare");
    nodes.setZero =
        offer(server, nodes.scale, ns.scales, UA_SCALESID_SCALEDEVICETYPE_SETZERO, "SetZero");
    nodes.registerWeight = offer(server, nodes.scale, ns.scales,
                                 UA_SCALESID_SCALEDEVICETYPE_REGISTERWEIGHT, "RegisterWeight");
    // This method and the next are offered like the rest, but callMethod answers the user's call
    // of either with BADNOTSUPPORTED.
    nodes.clearTare =
        offer(server, nodes.scale, ns.scales, UA_SCALESID_SCALEDEVICETYPE_CLEARTARE, "ClearTare");
    nodes.setPresetTare = offer(server, nodes.scale, ns.scales,
                                UA_SCALESID_SCALEDEVICETYPE_SETPRESETTARE, "SetPresetTare");
}

}  // namespace

const UA_DataTypeArray* modelDataTypes() {
    // The arrays form a chain, scales to packml to di, and the server walks it to find the
    // structures of all three models when it encodes or decodes values. They are static because
    // the config keeps the pointer for as long as the server lives; the false at the end tells the
    // library not to free them.
    static const UA_DataTypeArray di{nullptr, UA_TYPES_DI_COUNT, UA_TYPES_DI, false};
    static const UA_DataTypeArray packml{&di, UA_TYPES_PACKML_COUNT, UA_TYPES_PACKML, false};
    static const UA_DataTypeArray scales{&packml, UA_TYPES_SCALES_COUNT, UA_TYPES_SCALES, false};
    return &scales;
}

// Only ModelError becomes a returned text; another exception, such as one for lack of memory,
// passes through to the caller. After a failure nodes may be partly filled and should go to
// clearScaleNodes.
std::string buildScaleModel(UA_Server* server, const ScaleIdentity& identity, ScaleNodes& nodes) {
    try {
        buildScale(server, identity, nodes);
        return {};
    } catch (const ModelError& failure) {
        return failure.what();
    }
}

// Frees what the ids hold and leaves them null, so a second call does no harm. The ids are copies
// of their own and not part of the server's memory, which is why OpcuaServer may call this after
// it has deleted the server. A new id field in WeightNodes or ScaleNodes must be added to these
// lists, or its memory leaks.
void clearScaleNodes(ScaleNodes& nodes) {
    for (WeightNodes* weight : {&nodes.current, &nodes.registered}) {
        for (UA_NodeId* id : {&weight->value, &weight->gross, &weight->net, &weight->tare,
                              &weight->stable, &weight->tareMode, &weight->units, &weight->weightId,
                              &weight->overload, &weight->underload}) {
            UA_NodeId_clear(id);
        }
    }
    for (UA_NodeId* id : {&nodes.scale, &nodes.setTare, &nodes.setZero, &nodes.registerWeight,
                          &nodes.clearTare, &nodes.setPresetTare}) {
        UA_NodeId_clear(id);
    }
}

}  // namespace kav
