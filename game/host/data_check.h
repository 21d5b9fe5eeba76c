// The game program's check of its data directory before the engine starts on it: the files the
// game cannot run without must be there, be regular files, and pass the checks the engine makes
// when it loads them. Archives are inflated whole (every entry must give exactly its size and
// end there with a good checksum), and the root shader package in its archive must parse against
// the shader file.
//
// It also finds damage the game runs on, which the files' own checks let pass: an archive entry
// whose name is not the one the data set's manifest lists (the game then reads a loose file of
// the listed name, or goes without it), a texture whose bytes differ from the manifest's
// checksum, a music stream shorter or longer than its stream request's record of it. A data set
// without a manifest, or with one of paths alone, is checked for what needs none (the streams).
#pragma once

#include <string>
#include <vector>

// Engine paths, under the data directory, of the files checked: the shader file, the archives
// of the root and light shader packages, the game archive and the game data file.
inline constexpr const char* kDataShaderFilePath =
    "nativePC\\system\\app_shader\\AppShaderPackage.mfx";
inline constexpr const char* kDataRootShaderArchivePath = "nativePC\\sa\\DX9\\root.arc";
inline constexpr const char* kDataLightShaderArchivePath = "nativePC\\sa\\DX9\\light.arc";
inline constexpr const char* kDataGameArchivePath = "nativePC\\arc\\game.arc";
inline constexpr const char* kDataGameDataFilePath = "nativePC\\kv72zt\\kv72zt.bin";
// The music stream request, whose stream records give each stream's length.
inline constexpr const char* kDataMusicStreamPath = "nativePC\\sound\\bgm\\bgm.stqr";
// The shader packages' resource paths, as their archives hold them.
inline constexpr const char* kDataRootShaderPackage = "sc\\DX9\\root";
inline constexpr const char* kDataLightShaderPackage = "sc\\DX9\\light";

// Empty when `directory` holds a usable data set; else one line saying what is wrong with it.
// Damage the game runs on goes into `damage` (when given), one line each, naming the file, what
// is wrong with it and what the game uses instead; it does not make the set unusable.
std::string checkDataDirectory(const char* directory, std::vector<std::string>* damage = nullptr);
