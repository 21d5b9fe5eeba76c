// The main system's scene and configuration files.
#include "engine/core/jx_stream.h"
#include "engine/core/xml_serializer.h"
#include "engine/framework/main_system.h"

namespace {

constexpr const char* kSceneName = "Corvane Scene 1.0";
constexpr const char* kConfigName = "Corvane Config 1.0";
constexpr uint32_t kSceneMode = 0;
constexpr uint32_t kConfigMode = 1;

bool saveDocument(sMain* main, JxStream* stream, const char* name, uint32_t mode) {
    if (!stream) return false;
    JxXmlSerializer serializer(JxXmlSerializer::kDefaultCapacity);
    return serializer.saveXml(stream, name, main, mode, false);
}

bool loadDocument(sMain* main, JxStream* stream, const char* name, uint32_t mode) {
    if (!stream || !stream->isReadable()) return false;
    JxXmlSerializer serializer(JxXmlSerializer::kDefaultCapacity);
    // No expected class: a document of another class creates nothing (and fails).
    return serializer.loadXml(stream, name, main, mode, false, nullptr) != nullptr;
}

}  // namespace

bool sMain::saveScene(JxStream* stream) {
    return saveDocument(this, stream, kSceneName, kSceneMode);
}

bool sMain::loadScene(JxStream* stream) {
    return loadDocument(this, stream, kSceneName, kSceneMode);
}

bool sMain::saveConfig(JxStream* stream) {
    return saveDocument(this, stream, kConfigName, kConfigMode);
}

bool sMain::loadConfig(JxStream* stream) {
    return loadDocument(this, stream, kConfigName, kConfigMode);
}
