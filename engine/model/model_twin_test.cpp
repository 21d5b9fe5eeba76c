// The default figure beside its glTF twin read by Assimp: the joint world pass in the bind pose
// gives the twin's node transforms, and the resource's inverse bind matrices its bones' offset
// matrices.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <cmath>
#include <string>

#include "engine/model/model_test_support.h"
#include "tools/datagen/figure_shape.h"
#include "tools/datagen/model_gltf.h"

namespace {

// The node's transform to the scene root (column vectors, row-major storage).
aiMatrix4x4 twinGlobal(const aiNode* node) {
    aiMatrix4x4 m = node->mTransformation;
    for (const aiNode* p = node->mParent; p; p = p->mParent) m = p->mTransformation * m;
    return m;
}

// Largest difference between a row-vector engine matrix and a column-vector Assimp one.
float twinDifference(const JxMatrix44& engine, const aiMatrix4x4& twin) {
    const float* t = &twin.a1;
    float worst = 0.0f;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) worst = std::max(worst, std::fabs(engine.m[i][j] - t[4 * j + i]));
    }
    return worst;
}

TEST(FigureTwin, NodeTransformsAndBoneOffsetsMatchTheJoints) {
    base_model_test::ResourceScope resources;
    const std::string text = datagen::figureGltf();
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFileFromMemory(text.data(), text.size(), 0, "gltf");
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    auto r = base_model_test::loadModel(datagen::figureModelFile(false));
    ASSERT_TRUE(r);
    uModel m;
    m.setModelResource(r.get());
    m.updateLocalMatrix();
    m.updateWorldMatrix();
    ASSERT_EQ(m.getJointNum(), datagen::figure::kJointCount);
    uint32_t matched = 0;
    for (uint32_t j = 0; j < m.getJointNum(); ++j) {
        const char* name = datagen::figure::kJoints[j].name;
        const aiNode* node = scene->mRootNode->FindNode(name);
        ASSERT_NE(node, nullptr) << name;
        // The hierarchy: the node's parent is the joint's parent.
        const uint8_t parent = m.getJoint(j).mParent;
        if (parent != 255) {
            ASSERT_NE(node->mParent, nullptr);
            EXPECT_STREQ(node->mParent->mName.C_Str(), datagen::figure::kJoints[parent].name);
        }
        EXPECT_LT(twinDifference(m.getJoint(j).mWorldMat, twinGlobal(node)), 1e-4f) << name;
        ++matched;
    }
    EXPECT_EQ(matched, datagen::figure::kJointCount);
    ASSERT_GE(scene->mNumMeshes, 1u);
    const aiMesh* mesh = scene->mMeshes[0];
    ASSERT_EQ(mesh->mNumBones, datagen::figure::kJointCount);
    for (uint32_t b = 0; b < mesh->mNumBones; ++b) {
        const aiBone* bone = mesh->mBones[b];
        uint32_t j = 0;
        while (j < datagen::figure::kJointCount && bone->mName != aiString(datagen::figure::kJoints[j].name)) ++j;
        ASSERT_LT(j, datagen::figure::kJointCount) << bone->mName.C_Str();
        EXPECT_LT(twinDifference(r->getJointMatrix(j), bone->mOffsetMatrix), 1e-4f) << bone->mName.C_Str();
    }
}

}  // namespace
