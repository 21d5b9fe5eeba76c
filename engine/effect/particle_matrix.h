// Orientation matrices of drawn particles: Euler angles, scale, and optionally one particle
// axis turned onto the particle's direction or onto the span of the owner joint.
//
// The builders answer a rotation-and-scale matrix whose fourth row is all zeros; the caller
// puts the particle's position (w 1) there. Row vectors: in a product A x B, A acts first.
// The generator operations (cParticleGenerator::buildParticleMatrix and its two sisters)
// gather what they read into ParticleMatrixFrame and call buildParticleMatrixFrom. Pure code.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"

// Draw-flag bits of the direction argument.
inline constexpr uint32_t kParticleDirectionValid = 0x0080;
inline constexpr uint32_t kParticleDirectionWorld = 0x0100;
// Generator flag bits read here.
inline constexpr uint32_t kGenUnitAxes = 0x1000;  // no direction alignment
inline constexpr uint32_t kGenScaleAfterRotation = 0x2000;
// Matrix mode bits (manager seed bits 16-23).
inline constexpr uint32_t kMatrixModeJointSpan = 0x02;
inline constexpr uint32_t kMatrixModeSpanStretch = 0x04;
// Axis type that aligns nothing.
inline constexpr uint32_t kParticleAxisNone = 6;

// What the builders read of a generator and its joint.
struct ParticleMatrixFrame {
    uint32_t rotationOrder;         // Euler order 0-5
    uint32_t axisType;              // particle axis to align, 0-5; 6 none
    uint32_t genFlags;              // kGenUnitAxes, kGenScaleAfterRotation
    uint32_t matrixMode;            // kMatrixModeJointSpan, kMatrixModeSpanStretch
    float modelFactor;              // stretch per unit of joint span
    JxVector3 scale3;               // generator scale
    const JxMatrix44* generator;    // generator matrix (scaled joint rotation, joint position)
    const JxMatrix44* jointWorld;   // the joint's first (world) matrix
    const JxMatrix44* jointSecond;  // the joint's second matrix
};

enum class ParticleMatrixForm : uint8_t {
    UNIFORM,  // scale.x on every axis
    SCALED,   // per-axis scale
    MODEL,    // per-axis scale and the joint-span stretch
};

// Matrix of the shortest turn of unit axis a onto d (d is not normalised); fourth row
// (0, 0, 0, 1).
JxMatrix44 shortestArcMatrix(const JxVector3& a, const JxVector3& d);

JxMatrix44& buildParticleMatrixFrom(JxMatrix44& out, const ParticleMatrixFrame& frame,
                                    ParticleMatrixForm form, uint32_t drawFlags,
                                    const JxVector3& angles, const JxVector3& direction,
                                    const JxVector3& scale);
