// The game program's check of its data directory before the engine starts on it: the files the
// game cannot run without must be there, be regular files, and pass the checks the engine makes
// when it loads them. Archives are inflated whole (every entry must give exactly its size and
// end there with a good checksum), and the root shader package in its archive must parse against
// the shader file.
#pragma once

#include <string>

// Engine paths, under the data directory, of the files checked: the shader file, the archive
// of the root shader package, the game archive and the game data file.
inline constexpr const char* kDataShaderFilePath =
    "nativePC\\system\\app_shader\\AppShaderPackage.mfx";
inline constexpr const char* kDataRootShaderArchivePath = "nativePC\\sa\\DX9\\root.arc";
inline constexpr const char* kDataGameArchivePath = "nativePC\\arc\\game.arc";
inline constexpr const char* kDataGameDataFilePath = "nativePC\\kv72zt\\kv72zt.bin";
// The root shader package's resource path, as the root archive holds it.
inline constexpr const char* kDataRootShaderPackage = "sc\\DX9\\root";

// Empty when `directory` holds a usable data set; else one line saying what is wrong with it.
std::string checkDataDirectory(const char* directory);
