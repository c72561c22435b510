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
#ifdef __linux__
#include <openssl/evp.h>
#include <openssl/x509.h>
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

#ifdef __linux__
// A refused client certificate kept in rejected/ for the operator to move into trusted/. The
// library's own keeping wrote a new file for every refused try, whatever the bytes (any client,
// anonymous too, could send thousands a second until the disk was full; each also leaked 20
// bytes): here only bytes that parse as a certificate are kept, that certificate alone (not a
// chain), once under its SHA-1 thumbprint, and no more than maxRejected of them.
constexpr std::size_t maxRejected = 100;
constexpr std::size_t maxRejectedBytes = 16 * 1024;

void keepRejected(const UA_Logger* logger, const fs::path& folder,
                  const UA_ByteString& certificate) {
    const unsigned char* end = certificate.data;
    X509* parsed = d2i_X509(nullptr, &end, static_cast<long>(certificate.length));
    if (parsed == nullptr) {
        return;
    }
    X509_free(parsed);
    const auto length = static_cast<std::size_t>(end - certificate.data);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (length > maxRejectedBytes ||
        EVP_Digest(certificate.data, length, digest, &digestLength, EVP_sha1(), nullptr) != 1) {
        return;
    }
    std::string name;
    for (unsigned int i = 0; i < digestLength; ++i) {
        static const char hex[] = "0123456789ABCDEF";
        name += hex[digest[i] >> 4];
        name += hex[digest[i] & 0x0f];
    }
    const fs::path file = folder / (name + ".der");
    std::error_code error;
    if (fs::exists(file, error)) {
        return;
    }
    std::size_t kept = 0;
    for (fs::directory_iterator entry(folder, error), last; !error && entry != last;
         entry.increment(error)) {
        ++kept;
    }
    if (error || kept >= maxRejected) {
        UA_LOG_WARNING(logger, UA_LOGCATEGORY_SECURITYPOLICY,
                       "A refused client certificate is not kept: %s holds %zu files",
                       utf8FromPath(folder).c_str(), kept);
        return;
    }
    const UA_ByteString leaf{length, certificate.data};
    if (!writeDurably(file, leaf)) {
        UA_LOG_WARNING(logger, UA_LOGCATEGORY_SECURITYPOLICY,
                       "Cannot keep the refused certificate %s", utf8FromPath(file).c_str());
    }
}

// The library's verification with rejected/ kept as above, in place of its own keeping.
struct KeepingRejected {
    UA_CertificateVerification library;
    fs::path folder;
};

UA_StatusCode verifyKeepingRejected(const UA_CertificateVerification* verification,
                                    const UA_ByteString* certificate) {
    auto* keeping = static_cast<KeepingRejected*>(verification->context);
    const UA_StatusCode status = keeping->library.verifyCertificate(&keeping->library, certificate);
    if (status != UA_STATUSCODE_GOOD && certificate != nullptr) {
        keepRejected(verification->logging, keeping->folder, *certificate);
    }
    return status;
}

UA_StatusCode verifyApplicationUriOf(const UA_CertificateVerification* verification,
                                     const UA_ByteString* certificate,
                                     const UA_String* applicationUri) {
    auto* keeping = static_cast<KeepingRejected*>(verification->context);
    return keeping->library.verifyApplicationURI(&keeping->library, certificate, applicationUri);
}

void clearKeepingRejected(UA_CertificateVerification* verification) {
    auto* keeping = static_cast<KeepingRejected*>(verification->context);
    if (keeping == nullptr) {
        return;
    }
    keeping->library.clear(&keeping->library);
    delete keeping;
    verification->context = nullptr;
}

// Wraps the library's verification, set up without a rejected folder.
void keepRejectedIn(UA_CertificateVerification* verification, const fs::path& folder) {
    auto* keeping = new KeepingRejected{*verification, folder};
    verification->context = keeping;
    verification->verifyCertificate = verifyKeepingRejected;
    verification->verifyApplicationURI = verifyApplicationUriOf;
    verification->clear = clearKeepingRejected;
}
#endif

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
        const UA_StatusCode status =
            UA_CertificateVerification_CertFolders(verification, trusted.c_str(), "", "", "");
        if (status == UA_STATUSCODE_GOOD) {
            keepRejectedIn(verification, pki / "rejected");
        }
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

// The address space is the tool's: open62541 lets every session add and delete nodes and
// references, anonymous ones too, which would grow the server without bound or take the scale
// away from every other client.
UA_Boolean refuseAddNode(UA_Server*, UA_AccessControl*, const UA_NodeId*, void*,
                         const UA_AddNodesItem*) {
    return false;
}

UA_Boolean refuseAddReference(UA_Server*, UA_AccessControl*, const UA_NodeId*, void*,
                              const UA_AddReferencesItem*) {
    return false;
}

UA_Boolean refuseDeleteNode(UA_Server*, UA_AccessControl*, const UA_NodeId*, void*,
                            const UA_DeleteNodesItem*) {
    return false;
}

UA_Boolean refuseDeleteReference(UA_Server*, UA_AccessControl*, const UA_NodeId*, void*,
                                 const UA_DeleteReferencesItem*) {
    return false;
}

// Nothing is written by a client, the user neither: the values are the scale's, written by the
// tool (the server's own session, which this does not limit). open62541 lets every session,
// anonymous ones too, write what a model marks writable: some hundred members of the models'
// types and of the identification, each of which a client could fill with a megabyte.
UA_Byte readOnly(UA_Server*, UA_AccessControl*, const UA_NodeId*, void*, const UA_NodeId*, void*) {
    return UA_ACCESSLEVELMASK_READ | UA_ACCESSLEVELMASK_HISTORYREAD;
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
    config->accessControl.getUserAccessLevel = readOnly;
    config->accessControl.allowAddNode = refuseAddNode;
    config->accessControl.allowAddReference = refuseAddReference;
    config->accessControl.allowDeleteNode = refuseDeleteNode;
    config->accessControl.allowDeleteReference = refuseDeleteReference;
    config->allowNonePolicyPassword = false;
    return {};
}

}  // namespace kav
