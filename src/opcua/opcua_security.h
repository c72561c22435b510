// How the OPC UA server is secured: its application certificate in pki/, the channels each bind
// allows, the trust of clients' certificates, and who may call the scale's methods.
#pragma once

#include <open62541/server.h>

#include <filesystem>
#include <string>

namespace kav {

// The server's identity on the network; its certificate names it.
inline constexpr const char* serverApplicationUri = "urn:kav-setup:server";

struct OpcuaSecurity {
    // pki/ beside the history: own/ (the server's certificate and key, made at first start),
    // trusted/ (clients' certificates an operator moved there), rejected/ (those refused).
    std::filesystem::path pki;
    std::string bind;
    int port = 0;
    bool allowNone = false;
    // The one user who may call methods; empty: nobody may.
    std::string username;
    std::string password;
};

// Sets up `config` for a server on `security.bind` and port: the certificate (read from
// pki/own/, or made there), the security policies and endpoints the bind allows, anonymous
// reading and the user's login. Empty on success, else what failed.
std::string configureSecurity(UA_ServerConfig* config, const OpcuaSecurity& security);

// Clients' certificates: trusted once an operator moved them into pki/trusted/. Set on the
// server's own config (UA_Server_getConfig): the verification keeps a pointer to where it lives.
std::string trustClientCertificates(UA_ServerConfig* config, const std::filesystem::path& pki);

// Whether the session (by the context its login set) is the user's, the only one whose calls
// are carried out.
bool isUserSession(const void* sessionContext);

}  // namespace kav
