// Test support of the draws that take a model's primitives one by one: a model whose materials
// the test gives (and that releases them when it ends), and model files of primitives of one
// triangle each.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/model/model_resource.h"
#include "engine/render/material.h"
#include "engine/render/material_test_support.h"
#include "tools/datagen/model_data.h"

namespace model_test {

// A model whose materials the test gives; they are released with the model.
class OwnedMaterialModel : public rModel {
public:
    ~OwnedMaterialModel() override {
        for (nDraw::Material* m : materials) m->release();
    }
    nDraw::Material* getMaterial(uint32_t index) const override {
        return index < materials.size() ? materials[index] : nullptr;
    }
    std::vector<nDraw::Material*> materials;
};

// A model file of `count` primitives of one triangle each over the named materials: primitive
// i's first index is 3 i, its stride 16, its bound a sphere of radius 10 (the model's of 20);
// `shape(i, primitive)` sets the rest.
template <class Shape>
datagen::ModelFile trianglePrimitivesFile(uint32_t count, std::vector<std::string> materials,
                                          Shape shape) {
    datagen::ModelFile f;
    f.materials = std::move(materials);
    f.vertices.resize(3 * 16);
    for (uint32_t i = 0; i < count; ++i) {
        f.parts.push_back(i);
        datagen::ModelFilePrimitive p;
        p.partsNo = i;
        p.stride = 16;
        p.indexStart = 3 * i;
        p.indexCount = 3;
        datagen::ModelFileBound b;
        b.sphere[3] = 10.0f;
        p.bounds.push_back(b);
        shape(i, p);
        f.primitives.push_back(p);
    }
    for (uint32_t i = 0; i < 3 * count; ++i) f.indices.push_back(uint16_t(i % 3));
    f.sphere[3] = 20.0f;
    return f;
}

// Loads the file into a new model of class M (a test failure when it does not load).
template <class M = OwnedMaterialModel>
M* loadModelFile(const datagen::ModelFile& f) {
    std::vector<uint8_t> bytes = datagen::buildModelFile(f);
    auto* model = new M;
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    EXPECT_TRUE(model->load(&stream)) << model->getError();
    return model;
}

// `m` with the plain white common colour, handed to the model's material list.
inline void addWhiteMaterial(OwnedMaterialModel& model, nDraw::Material* m) {
    material_test::ParameterSet set;
    set.common({1.0f, 1.0f, 1.0f, 1.0f});
    set.applyTo(*m);
    model.materials.push_back(m);
}

}  // namespace model_test
