// The main system's scene and configuration files. A load applies nothing unless the stream
// holds one complete document (see scene_document.h).
#include "engine/framework/main_system.h"
#include "engine/framework/scene_document.h"

bool sMain::saveScene(JxStream* stream) { return saveSceneDocument(this, stream); }

bool sMain::loadScene(JxStream* stream) { return loadSceneDocument(this, stream); }

bool sMain::saveConfig(JxStream* stream) { return saveConfigDocument(this, stream); }

bool sMain::loadConfig(JxStream* stream) { return loadConfigDocument(this, stream); }
