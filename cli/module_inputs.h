// The modules that the file arguments stand for. A file is one module (bare,
// compressed or crunched); an archive stands for the modules inside, each
// named ARCHIVE/INNER in output and loaded entry by entry when its turn comes,
// so no more than one module per job is in memory; ARCHIVE/INNER itself
// stands for that one entry. A playlist stands for the files it names, in its
// order, nested playlists followed. Main thread, except the InputLoaders that render
// jobs keep, one per job thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "unpack/module_source.h"

namespace tamzel::cli {

struct ModuleInput {
    std::string path;                // the file as given
    std::optional<uint32_t> member;  // the archive entry's index, for an archive's module
    std::string name;                // what output calls it: path, or ARCHIVE/INNER
    std::string innerName;           // the entry's name in the archive
    // The archive or the entry could not be read, or the archive holds no module.
    LoadError error = LoadError::None;
    std::string_view detail;
};

// In argument order; a playlist's files in its order; an archive's modules in archive order, with its entries
// that could not be read among them (each carrying its error). An archive with
// no module, or one that breaks off, adds an input carrying that error.
std::vector<ModuleInput> expandInputs(const std::vector<std::string>& files);

// Loads inputs one after the other; the members of one archive in their order
// cost one pass through it, however many there are.
class InputLoader {
public:
    LoadedModule load(const ModuleInput& input);

private:
    ArchiveCursor cursor_;
};

// The path without a compressor's extension (.gz, .bz2, .xz, .zst, any
// case), so that song.vlm.gz renders to song.wav as song.vlm does.
std::string withoutCompressionExtension(const std::string& path);

// ARCHIVESTEM.INNERSTEM for an archive's module: the archive's name without
// its extension (a compressed tar's without both), then the entry's
// file name without folders and extension. Never a path: no slash, and
// never "." or "..".
std::string memberSongName(const std::string& archivePath, const std::string& innerName);

} // namespace tamzel::cli
