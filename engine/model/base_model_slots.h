// The shader-system bindings and table entries the model drawing sets, by their numbers in the
// shader table (tools/datagen/shader_entry_table.cpp holds the same rows). A "reset" binds a
// binding to the entry of its own number.
#pragma once

#include <cstdint>

namespace model_slots {

// Vertex transform: the binding, the rigid variant and the skinning variants (1, 2, up to 4
// and more weights), and the skinning companion binding with its entries.
inline constexpr uint32_t kSlotTransform = 1244;
inline constexpr uint32_t kTransformRigid = 1245;
inline constexpr uint32_t kTransformWeights1 = 1246;
inline constexpr uint32_t kTransformWeights2 = 1247;
inline constexpr uint32_t kTransformWeights4 = 1249;
inline constexpr uint32_t kTransformWeightsMore = 1251;
inline constexpr uint32_t kSlotSkinCompanion = 1252;
inline constexpr uint32_t kCompanionWeights1 = 1254;
inline constexpr uint32_t kCompanionWeights2 = 1255;
inline constexpr uint32_t kCompanionWeights4 = 1257;
inline constexpr uint32_t kCompanionWeightsMore = 1259;
// Lighting technique: forward entries (plain, masked; translucent pass 16 plain, masked) and
// the deferred handles by shadow use.
inline constexpr uint32_t kSlotTechnique = 1374;
inline constexpr uint32_t kTechniqueMask = 1720;
inline constexpr uint32_t kTechniquePlain = 1721;
inline constexpr uint32_t kTechniqueMaskTranslucent = 1722;
inline constexpr uint32_t kTechniqueTranslucent = 1723;
inline constexpr uint32_t kDeferredTechniques[4] = {0x795F9565, 0x6AE3D754, 0x19EAB755, 0xD4A85756};
inline constexpr uint32_t kSlotDeferredFlags = 543;
// Dissolve: binding, its on entry, the parameter block and the noise texture's binding.
inline constexpr uint32_t kSlotDissolve = 1453;
inline constexpr uint32_t kDissolveOn = 1455;
inline constexpr uint32_t kSlotDissolveBlock = 562;
inline constexpr uint32_t kDissolveFloats = 4;
inline constexpr uint32_t kSlotDissolveTexture = 868;
// Layout constants for the two layouts that carry their own.
inline constexpr uint32_t kSlotLayoutConstants = 1516;
inline constexpr uint32_t kLayoutConstantsOn = 1517;
inline constexpr uint32_t kLayoutWithConstantsA = 0x2F55C03D;
inline constexpr uint32_t kLayoutWithConstantsB = 0x4325A03E;
// Shadow sampler and the four multi-shadow samplers; entry A for units that draw into both
// passes of a shadow group, entry B otherwise.
inline constexpr uint32_t kSlotShadowSampler = 1653;
inline constexpr uint32_t kShadowEntryA = 1654;
inline constexpr uint32_t kShadowEntryB = 1656;
inline constexpr uint32_t kSlotMultiShadow0 = 1846;
inline constexpr uint32_t kSlotMultiShadow1 = 1847;
inline constexpr uint32_t kSlotMultiShadow2 = 1848;
inline constexpr uint32_t kSlotMultiShadow3 = 1849;
inline constexpr uint32_t kSlotShadowCamera = 600;
// Scene textures, the world rows, the volume constants and the ambient mask.
inline constexpr uint32_t kSlotSceneDepth = 853;
inline constexpr uint32_t kSlotSceneTexture = 792;
inline constexpr uint32_t kSlotWorldRows = 349;
inline constexpr uint32_t kSlotVolume = 580;
inline constexpr uint32_t kSlotAmbientMask = 629;
// Pass flags of the lit passes.
inline constexpr uint32_t kLitPasses = 0x813;
// Bindings reset around a draw.
inline constexpr uint32_t kSlotReset1518 = 1518;
inline constexpr uint32_t kSlotReset1525 = 1525;
inline constexpr uint32_t kSlotReset1335 = 1335;
inline constexpr uint32_t kSlotClear889 = 889;
// The shadow passes: the lit technique, whose pass 4 draws casters into a shadow map and pass 5
// adds a shadow's light to its receivers (the transform variant choosing the model vertex
// program), the material colour block the receivers tint the light with, and the states they
// start from (opaque, depth tested and written, no culling; the passes set their own).
inline constexpr uint32_t kLitTechnique = 2701;
inline constexpr uint32_t kShadowCasterPass = 4;
inline constexpr uint32_t kShadowReceiverPass = 5;
inline constexpr uint32_t kMaterialColourBlock = 504;
inline constexpr uint32_t kShadowKindBlock = 594;
inline constexpr uint32_t kCasterPasses = 0x8 | 0x200;
inline constexpr uint32_t kReceiverPasses = 0x4 | 0x100;
inline constexpr uint32_t kOpaqueBlendState = 367;
inline constexpr uint32_t kDepthTestWriteState = 419;
inline constexpr uint32_t kNoCullState = 427;
// The sky shader and the primitive-batch shader, by handle.
inline constexpr uint32_t kSkyShader = 0xfdd264b3;
inline constexpr uint32_t kPrimitiveBatchShader = 0x261fc5f3;

}  // namespace model_slots
