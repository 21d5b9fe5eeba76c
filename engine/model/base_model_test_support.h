// Test helpers of the base model units: a resource system over an empty temporary root (so
// that resources count their references) and models built by the data generator's writer,
// loaded without the resource system's files.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"
#include "engine/model/model_resource.h"
#include "os/file/file_test_support.h"
#include "tools/datagen/model_data.h"

namespace base_model_test {

struct ResourceRelease {
    void operator()(cResource* r) const { r->release(); }
};
using ModelRef = std::unique_ptr<rModel, ResourceRelease>;

class ResourceScope {
public:
    ResourceScope() {
        sResource::Setup setup;
        setup.rootDirectory = mRoot.path().c_str();
        setup.processorCount = 1;
        setup.setEngineDirectory = false;
        mResources = std::make_unique<sResource>(sResource::kMinRingSize, setup);
    }

private:
    os::test::TempDir mRoot;
    std::unique_ptr<sResource> mResources;
};

// Loads and completes a model from a description (no material file: every material empty).
inline ModelRef loadModel(const datagen::ModelFile& file) {
    std::vector<uint8_t> bytes = datagen::buildModelFile(file);
    ModelRef model(new rModel);
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    EXPECT_TRUE(model->load(&stream)) << model->getError();
    EXPECT_TRUE(model->completeLoad());
    return model;
}

}  // namespace base_model_test
