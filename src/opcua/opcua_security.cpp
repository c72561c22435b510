// The server's certificate made once and kept, the endpoints a bind allows, folder trust, and
// the one user's login compared in constant time.
#include "opcua/opcua_security.h"

#include <open62541/plugin/accesscontrol_default.h>
#include <open62541/plugin/create_certificate.h>
#include <open62541/plugin/pki_default.h>
#include <open62541/server_config_default.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "core/tool/file_sync.h"
#include "core/tool/opcua_values.h"
#include "core/tool/paths.h"

namespace kav {

namespace {

namespace fs = std::filesystem;

// The login's marker in a session's context: only the user's sessions carry it.
const int userMarker = 0;

// The policies a client may use besides None: Basic256Sha256 and the newer ones. Basic128Rsa15
// and Basic256 are deprecated (SHA-1) and not offered.
bool securePolicy(const UA_String& uri) {
    static const char* const policies[] = {
        "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256",
        "http://opcfoundation.org/UA/SecurityPolicy#Aes128_Sha256_RsaOaep",
        "http://opcfoundation.org/UA/SecurityPolicy#Aes256_Sha256_RsaPss"};
    for (const char* policy : policies) {
        const UA_String accepted = UA_STRING(const_cast<char*>(policy));
        if (UA_String_equal(&uri, &accepted)) {
            return true;
        }
    }
    return false;
}

std::vector<unsigned char> readAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// This machine's name, as a client on the network may name it.
std::string hostName() {
#ifdef _WIN32
    const char* name = std::getenv("COMPUTERNAME");
    return name == nullptr ? std::string() : std::string(name);
#else
    char name[256] = {};
    return ::gethostname(name, sizeof(name) - 1) == 0 ? std::string(name) : std::string();
#endif
}

// A whole, synced file under its name, or nothing under it; readable by its owner alone.
bool writeDurably(const fs::path& path, const UA_ByteString& bytes) {
    const fs::path part = fs::path(path).concat(".part");
    std::FILE* file = std::fopen(utf8FromPath(part).c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    std::error_code ignoredMode;
    fs::permissions(part, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    ignoredMode);
    const bool written =
        std::fwrite(bytes.data, 1, bytes.length, file) == bytes.length && syncStream(file);
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || !renameDurably(part, path)) {
        std::error_code ignored;
        fs::remove(part, ignored);
        return false;
    }
    return true;
}

// The server's certificate and key from pki/own/, made there at first start.
std::string ownCertificate(const UA_Logger* logger, const fs::path& pki, const std::string& bind,
                           UA_ByteString& certificate, UA_ByteString& key) {
    const fs::path own = pki / "own";
    const fs::path certificateFile = own / "cert.der";
    const fs::path keyFile = own / "key.der";
    std::error_code error;
    for (const char* folder : {"own", "trusted", "rejected"}) {
        fs::create_directories(pki / folder, error);
        if (error) {
            return "cannot make " + utf8FromPath(pki / folder) + ": " + error.message();
        }
    }
    if (fs::exists(certificateFile, error) && fs::exists(keyFile, error)) {
        const std::vector<unsigned char> certificateBytes = readAll(certificateFile);
        const std::vector<unsigned char> keyBytes = readAll(keyFile);
        if (certificateBytes.empty() || keyBytes.empty()) {
            return "cannot read " + utf8FromPath(own);
        }
        UA_ByteString_allocBuffer(&certificate, certificateBytes.size());
        std::copy(certificateBytes.begin(), certificateBytes.end(), certificate.data);
        UA_ByteString_allocBuffer(&key, keyBytes.size());
        std::copy(keyBytes.begin(), keyBytes.end(), key.data);
        return {};
    }
    UA_String subject[] = {UA_STRING_STATIC("O=kav-setup"), UA_STRING_STATIC("CN=kav-setup")};
    // The names a client may reach the server by: a client that checks the host of its URL
    // finds it. Made with the bind of the first start; pki/own/ removed makes it anew.
    std::vector<std::string> names = {"DNS:localhost", "IP:127.0.0.1",
                                      std::string("URI:") + serverApplicationUri};
    if (const std::string host = hostName(); !host.empty()) {
        names.push_back("DNS:" + host);
    }
    if (!bind.empty() && bind != "0.0.0.0" && bind != "::" && bind != "127.0.0.1") {
        names.push_back("IP:" + bind);
    }
    std::vector<UA_String> alternative;
    for (std::string& name : names) {
        alternative.push_back(UA_STRING(name.data()));
    }
    UA_UInt16 days = 3650;
    UA_UInt16 bits = 2048;
    UA_KeyValuePair pairs[2];
    pairs[0].key = UA_QUALIFIEDNAME(0, const_cast<char*>("expires-in-days"));
    UA_Variant_setScalar(&pairs[0].value, &days, &UA_TYPES[UA_TYPES_UINT16]);
    pairs[1].key = UA_QUALIFIEDNAME(0, const_cast<char*>("key-size-bits"));
    UA_Variant_setScalar(&pairs[1].value, &bits, &UA_TYPES[UA_TYPES_UINT16]);
    UA_KeyValueMap params = {2, pairs};
    const UA_StatusCode made =
        UA_CreateCertificate(logger, subject, 2, alternative.data(), alternative.size(),
                             UA_CERTIFICATEFORMAT_DER, &params, &key, &certificate);
    if (made != UA_STATUSCODE_GOOD) {
        return std::string("cannot make the server's certificate: ") + UA_StatusCode_name(made);
    }
    // The key first: a certificate without its key would be kept and never work.
    fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace, error);
    if (!writeDurably(keyFile, key) || !writeDurably(certificateFile, certificate)) {
        return "cannot write the server's certificate into " + utf8FromPath(own);
    }
    return {};
}

// Keeps the endpoints the bind allows: None only on loopback or where the settings say so,
// every other one signed and encrypted with a current policy.
void keepAllowedEndpoints(UA_ServerConfig* config, bool allowNone) {
    size_t kept = 0;
    for (size_t i = 0; i < config->endpointsSize; ++i) {
        UA_EndpointDescription& endpoint = config->endpoints[i];
        const bool none = endpoint.securityMode == UA_MESSAGESECURITYMODE_NONE;
        const bool allowed = none
                                 ? allowNone
                                 : endpoint.securityMode == UA_MESSAGESECURITYMODE_SIGNANDENCRYPT &&
                                       securePolicy(endpoint.securityPolicyUri);
        if (!allowed) {
            UA_EndpointDescription_clear(&endpoint);
            continue;
        }
        if (kept != i) {
            config->endpoints[kept] = endpoint;
            UA_EndpointDescription_init(&endpoint);
        }
        ++kept;
    }
    config->endpointsSize = kept;
}

}  // namespace

// Clients' certificates: trusted once an operator moved them into trusted/. On Linux the folders
// are read again at every check and a refused certificate lands in rejected/; elsewhere
// trusted/ is read at start.
std::string trustClientCertificates(UA_ServerConfig* config, const fs::path& pki) {
    const std::string trusted = utf8FromPath(pki / "trusted");
    for (UA_CertificateVerification* verification :
         {&config->secureChannelPKI, &config->sessionPKI}) {
        // The library clears what the default set up, but reports through the config's logger.
        verification->logging = config->logging;
#ifdef __linux__
        const std::string rejected = utf8FromPath(pki / "rejected");
        const UA_StatusCode status = UA_CertificateVerification_CertFolders(
            verification, trusted.c_str(), "", "", rejected.c_str());
#else
        std::vector<UA_ByteString> list;
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(pki / "trusted", error)) {
            const std::vector<unsigned char> bytes = readAll(entry.path());
            UA_ByteString certificate;
            UA_ByteString_allocBuffer(&certificate, bytes.size());
            std::copy(bytes.begin(), bytes.end(), certificate.data);
            list.push_back(certificate);
        }
        const UA_StatusCode status = UA_CertificateVerification_Trustlist(
            verification, list.data(), list.size(), nullptr, 0, nullptr, 0);
        for (UA_ByteString& certificate : list) {
            UA_ByteString_clear(&certificate);
        }
#endif
        if (status != UA_STATUSCODE_GOOD) {
            return std::string("cannot read the trusted certificates in ") + trusted + ": " +
                   UA_StatusCode_name(status);
        }
    }
    return {};
}

namespace {

// Same length and bytes, in a time that depends only on the length.
bool sameSecret(const UA_ByteString& given, const std::string& expected) {
    unsigned char difference = given.length == expected.size() ? 0 : 1;
    for (size_t i = 0; i < given.length; ++i) {
        difference |= static_cast<unsigned char>(
            given.data[i] ^ static_cast<unsigned char>(expected[i % (expected.size() + 1)]));
    }
    return difference == 0;
}

UA_StatusCode userLogin(const UA_String* userName, const UA_ByteString* password, size_t,
                        const UA_UsernamePasswordLogin*, void** sessionContext,
                        void* loginContext) {
    const auto& security = *static_cast<const OpcuaSecurity*>(loginContext);
    const UA_String user = UA_STRING(const_cast<char*>(security.username.c_str()));
    const bool nameMatches = UA_String_equal(userName, &user);
    const bool passwordMatches = sameSecret(*password, security.password);
    if (!nameMatches || !passwordMatches || security.password.empty()) {
        return UA_STATUSCODE_BADUSERACCESSDENIED;
    }
    *sessionContext = const_cast<int*>(&userMarker);
    return UA_STATUSCODE_GOOD;
}

UA_Boolean userExecutes(UA_Server*, UA_AccessControl*, const UA_NodeId*, void* sessionContext,
                        const UA_NodeId*, void*) {
    return isUserSession(sessionContext);
}

UA_Boolean userExecutesOn(UA_Server*, UA_AccessControl*, const UA_NodeId*, void* sessionContext,
                          const UA_NodeId*, void*, const UA_NodeId*, void*) {
    return isUserSession(sessionContext);
}

}  // namespace

bool isUserSession(const void* sessionContext) {
    return sessionContext == &userMarker;
}

std::string configureSecurity(UA_ServerConfig* config, const OpcuaSecurity& security) {
    UA_ByteString certificate = UA_BYTESTRING_NULL;
    UA_ByteString key = UA_BYTESTRING_NULL;
    std::string problem =
        ownCertificate(config->logging, security.pki, security.bind, certificate, key);
    if (!problem.empty()) {
        return problem;
    }
    const UA_StatusCode status = UA_ServerConfig_setDefaultWithSecurityPolicies(
        config, static_cast<UA_UInt16>(security.port), &certificate, &key, nullptr, 0, nullptr, 0,
        nullptr, 0);
    UA_ByteString_clear(&certificate);
    UA_ByteString_clear(&key);
    if (status != UA_STATUSCODE_GOOD) {
        return std::string("cannot set up the server: ") + UA_StatusCode_name(status);
    }
    keepAllowedEndpoints(config, security.allowNone || isLoopbackBind(security.bind));
    // The password never travels in the clear: encrypted with the server's key even on a
    // channel without security.
    const UA_ByteString tokenPolicy =
        UA_STRING_STATIC("http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256");
    const bool withUser = !security.username.empty() && !security.password.empty();
    if (config->accessControl.clear != nullptr) {
        config->accessControl.clear(&config->accessControl);
    }
    const UA_UsernamePasswordLogin none{};
    const UA_StatusCode access = UA_AccessControl_defaultWithLoginCallback(
        config, true, &tokenPolicy, withUser ? 1 : 0, withUser ? &none : nullptr,
        withUser ? userLogin : nullptr, const_cast<OpcuaSecurity*>(&security));
    if (access != UA_STATUSCODE_GOOD) {
        return std::string("cannot set up the logins: ") + UA_StatusCode_name(access);
    }
    config->accessControl.getUserExecutable = userExecutes;
    config->accessControl.getUserExecutableOnObject = userExecutesOn;
    config->allowNonePolicyPassword = false;
    return {};
}

}  // namespace kav
