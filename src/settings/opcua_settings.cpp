// The <opcua> element's values checked one by one; a problem keeps the server off or safe.
#include "settings/opcua_settings.h"

#include "settings/server_address.h"

namespace kav {

namespace {

void problem(OpcuaSettings& settings, const std::string& element, const std::string& text,
             const std::string& instead, const std::string& said) {
    settings.problems.push_back({"opcua/" + element, text, instead, said});
}

void readSecurity(const XmlElement& element, OpcuaSettings& settings) {
    if (element.text == "none") {
        settings.allowNone = true;
    } else if (element.text != "signandencrypt" && !element.text.empty()) {
        problem(settings, "security", element.text, "signandencrypt",
                "OPC UA setting \"security\" is neither none nor signandencrypt: \"" +
                    element.text + "\", using signandencrypt");
    }
}

}  // namespace

OpcuaSettings readOpcuaSettings(const ExtendedSettings& extended) {
    OpcuaSettings settings;
    const XmlElement* opcua = findElement(extended, {"opcua"});
    if (opcua == nullptr) {
        return settings;
    }
    bool badBind = false;
    for (const XmlElement& child : opcua->children) {
        const std::string& text = child.text;
        if (readServerAddress(child, {"opcua", "OPC UA setting", "the OPC UA server"}, settings,
                              badBind)) {
            continue;
        }
        if (child.name == "username") {
            settings.username = text;
        } else if (child.name == "passwordfile") {
            settings.passwordFile = text;
        } else if (child.name == "security") {
            readSecurity(child, settings);
        } else if (child.name == "manufacturer") {
            settings.manufacturer = text;
        } else if (child.name == "model") {
            settings.model = text;
        } else if (child.name == "serialnumber") {
            settings.serialNumber = text;
        } else {
            problem(settings, child.name, text, "",
                    "OPC UA setting \"" + child.name + "\" is not known, left out");
        }
    }
    if (badBind) {
        settings.listen = false;
    }
    if (!settings.passwordFile.empty() && settings.username.empty()) {
        problem(settings, "passwordfile", settings.passwordFile, "",
                "OPC UA setting \"passwordfile\" is given without \"username\": no client may "
                "call the scale's methods");
    } else if (settings.passwordFile.empty() && !settings.username.empty()) {
        problem(settings, "username", settings.username, "",
                "OPC UA setting \"username\" is given without \"passwordfile\": no client may "
                "call the scale's methods");
    }
    return settings;
}

}  // namespace kav
