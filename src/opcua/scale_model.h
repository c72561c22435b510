// The scale in the server's address space: the OPC Foundation's models loaded, and one object
// of the Scales model's SimpleScaleType with the members the tool fills.
#pragma once

#include <open62541/server.h>

#include <string>

namespace kav {

// What the scale tells about itself: its identification.
struct ScaleIdentity {
    std::string manufacturer;
    std::string model;
    std::string serialNumber;
    std::string softwareRevision;  // the tool's version
};

// The nodes the tool writes: the live weight's and the last record's members.
struct WeightNodes {
    UA_NodeId value = UA_NODEID_NULL;  // the WeightType structure {Gross, Net, Tare}
    UA_NodeId gross = UA_NODEID_NULL;
    UA_NodeId net = UA_NODEID_NULL;
    UA_NodeId tare = UA_NODEID_NULL;
    UA_NodeId stable = UA_NODEID_NULL;
    UA_NodeId tareMode = UA_NODEID_NULL;
    UA_NodeId units = UA_NODEID_NULL;  // EngineeringUnits
    // The frames say nothing of them: false, and bad with the weight.
    UA_NodeId overload = UA_NODEID_NULL;
    UA_NodeId underload = UA_NODEID_NULL;
    UA_NodeId weightId = UA_NODEID_NULL;
};

struct ScaleNodes {
    UA_NodeId scale = UA_NODEID_NULL;
    WeightNodes current;
    WeightNodes registered;
    // The Scales model's methods the object offers, as its type holds them.
    UA_NodeId setTare = UA_NODEID_NULL;
    UA_NodeId setZero = UA_NODEID_NULL;
    UA_NodeId registerWeight = UA_NODEID_NULL;
    UA_NodeId clearTare = UA_NODEID_NULL;
    UA_NodeId setPresetTare = UA_NODEID_NULL;
};

// The tool's own namespace, where the scale object lives.
inline constexpr const char* scaleNamespaceUri = "urn:kav-setup:scale";

// The custom data types of the models (DI, PackML, Scales), chained for the server's config so
// that structures such as WeightType are encoded. Static: the config refers to it.
const UA_DataTypeArray* modelDataTypes();

// Loads DI, Machinery, PackML and Scales, then the scale object under DI's DeviceSet,
// organized by Machinery's Machines folder, with its identification. Empty on success, else
// what failed.
std::string buildScaleModel(UA_Server* server, const ScaleIdentity& identity, ScaleNodes& nodes);

// Frees the node ids buildScaleModel filled in (copies, they outlive the server otherwise).
void clearScaleNodes(ScaleNodes& nodes);

}  // namespace kav
