// Model files ("mod") of the default data set and the writer that builds them from a
// description (the engine's tests build their variations with it), with the material files
// ("mrl") that go with them.
//
// The writer lays the blocks out in file order, each at the next 16-byte boundary: header, the
// bound-record count, joints (records, local bind matrices, inverse bind matrices, the
// joint-number table), parts, material names, primitives with their bound records behind them,
// vertices, indices and the vertex-update block. Offsets in the description are not taken: the
// writer computes them (tests patch the bytes to make broken files).
//
// Default files: "model\figure" (a 24-joint figure, see figure_shape.h), "model\figure_vu" (the
// same with a vertex-update block), "model\sky" (a dome) and "model\crate" (a box at three
// detail levels whose two materials cull front and back faces) and "model\hat" (a hat for the
// figure's head, carried by an actor model; its felt material has a generated texture: a kind-4
// entry naming shader_entry::kGeneratedTint).
//
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kFigureModelPath = "model\\figure";
inline constexpr const char* kFigureUpdateModelPath = "model\\figure_vu";
// The figure's boxes in their bind pose as a rigid lit mesh (no joints): what the benchmarks
// compare skinned drawing with. Not part of the default data set.
inline constexpr const char* kFigureRigidModelPath = "model\\figure_rigid";
inline constexpr const char* kSkyModelPath = "model\\sky";
inline constexpr const char* kCrateModelPath = "model\\crate";
inline constexpr const char* kHatModelPath = "model\\hat";

using ModelMatrix = std::array<float, 16>;  // row-major, row vectors, translation in row 3
ModelMatrix modelIdentity();

struct ModelFileJoint {
    uint8_t no = 0;
    uint8_t parent = 255;
    uint8_t symmetry = 255;
    float length = 0.0f;
    float offset[3] = {0.0f, 0.0f, 0.0f};
    ModelMatrix localBind = modelIdentity();
    ModelMatrix inverseBind = modelIdentity();
};

struct ModelFileBound {
    uint32_t joint = 0;  // first word: the joint whose matrix moves the sort centre
    float sphere[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float min[3] = {0.0f, 0.0f, 0.0f};
    float max[3] = {0.0f, 0.0f, 0.0f};
    ModelMatrix obb = modelIdentity();  // rows 0-2 the axes, row 3 the centre
    float extent[3] = {0.0f, 0.0f, 0.0f};
};

struct ModelFilePrimitive {
    uint32_t drawMode = 0xFFFF;
    uint32_t partsNo = 0;
    uint32_t materialNo = 0;
    uint32_t lodMask = 7;
    bool enabled = true;
    bool ownSortCentre = false;
    uint32_t weightCode = 0;  // 0 none, 1, 2, 3 (3-4 weights)
    uint32_t drawOrder = 0;
    uint32_t stride = 0;
    uint32_t topology = 3;  // triangle list
    bool noVertexUpdate = false;
    uint32_t vertexOffset = 0;
    uint32_t layoutId = 0;
    uint32_t indexStart = 0;
    uint32_t indexCount = 0;
    uint32_t baseVertex = 0;
    std::vector<ModelFileBound> bounds;
    // The words the flag and index fields pack into.
    uint32_t packedIndices() const;
    uint32_t packedFlags() const;
};

struct ModelFileUpdate {
    bool present = false;
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint32_t> offsets;  // one per primitive
    std::vector<uint8_t> normalStream;
    std::vector<uint8_t> positionStream;
};

struct ModelFile {
    uint32_t magic = 0x00444F4D;
    uint16_t version = 210;
    std::vector<ModelFileJoint> joints;
    // Joint-number table; all 255 means: built from the joints' numbers.
    std::array<uint8_t, 256> jointTable = makeEmptyTable();
    std::vector<uint32_t> parts;  // parts numbers of the parts records
    std::vector<std::string> materials;
    std::vector<ModelFilePrimitive> primitives;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    ModelFileUpdate update;
    uint32_t vertexCount = 0;
    uint32_t polygonCount = 0;
    float sphere[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float boxMin[3] = {0.0f, 0.0f, 0.0f};
    float boxMax[3] = {0.0f, 0.0f, 0.0f};
    int32_t lodMidDist = 0;
    int32_t lodLowDist = 0;

    static std::array<uint8_t, 256> makeEmptyTable() {
        std::array<uint8_t, 256> t;
        t.fill(255);
        return t;
    }
};

// Header fields of a built file, for tests that patch it.
namespace model_file {
inline constexpr size_t kJointOffset = 0x24;
inline constexpr size_t kPartsOffset = 0x28;
inline constexpr size_t kMaterialOffset = 0x2C;
inline constexpr size_t kPrimitiveOffset = 0x30;
inline constexpr size_t kVertexOffset = 0x34;
inline constexpr size_t kIndexOffset = 0x38;
inline constexpr size_t kUpdateOffset = 0x3C;
inline constexpr size_t kBoundCount = 0x80;
}  // namespace model_file

std::vector<uint8_t> buildModelFile(const ModelFile& file);
// A u32 of a built file.
uint32_t readModelWord(const std::vector<uint8_t>& bytes, size_t at);
void writeModelWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value);

// The default files.
ModelFile figureModelFile(bool vertexUpdate);
ModelFile figureRigidModelFile();
ModelFile skyModelFile();
// Eight columns side by side over one chain of eight joints up the y axis (joint j at height
// kWeightColumnBase + j x kWeightColumnStep): column c (left to right) is primitive c, its
// vertices weighted over the c + 1 joints nearest their height (weight code c + 1), in the
// eight-weight layout (x, y, z, nx, ny, nz, u, v, joint bytes 0-3, weight bytes 0-3, joint
// bytes 4-7, weight bytes 4-7; positions over the model's corner and extent). One material.
// Not part of the default data set.
inline constexpr uint32_t kWeightColumnJoints = 8;
inline constexpr float kWeightColumnBase = 20.0f;
inline constexpr float kWeightColumnStep = 14.0f;
inline constexpr float kWeightColumnSpacing = 24.0f;
inline constexpr float kWeightColumnHalf = 6.0f;
ModelFile weightColumnsModelFile();
ModelFile crateModelFile();
// A hat of one joint (number 0): a brim and a crown, placed for the figure's head joint.
ModelFile hatModelFile();
struct HatBox {
    float centre[3];
    float half[3];
};
inline constexpr HatBox kHatBoxes[2] = {{{0, 23.5f, 0}, {13, 0.8f, 14}}, {{0, 29, -0.5f}, {8.5f, 5, 9}}};
// Four small white solids side by side at the origin, one a primitive of one material
// ("GemStone", a standard material of colour 1): parts 0 a cube, 1 an octahedron, 2 a
// square pyramid, 3 a long bar, each about kGemSize across, flat-shaded. The model particles
// show it, a flip-book of solids tinted by their colour. With its material file.
inline constexpr const char* kGemModelPath = "model\\gems";
inline constexpr float kGemSize = 10.0f;
ModelFile gemModelFile();
std::vector<uint8_t> gemMaterialFile();
// The hat's material file.
std::vector<uint8_t> hatMaterialFile();

// Generator: the model and material files above.
bool generateModelData(DataSet& set);
// The rigid figure and its materials (benchmarks).
bool generateRigidFigureData(DataSet& set);

}  // namespace datagen
