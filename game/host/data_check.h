// The game program's check of its data directory before the engine starts on it: the files the
// engine loads first must be there, be regular files, and pass the checks the engine makes
// when it loads them.
#pragma once

#include <string>

// Engine paths, under the data directory, of the files checked: the shader file and the
// archive of the root shader package.
inline constexpr const char* kDataShaderFilePath =
    "nativePC\\system\\app_shader\\AppShaderPackage.mfx";
inline constexpr const char* kDataRootShaderArchivePath = "nativePC\\sa\\DX9\\root.arc";

// Empty when `directory` holds a usable data set; else one line saying what is wrong with it.
std::string checkDataDirectory(const char* directory);
