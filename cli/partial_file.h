// The hidden file a render writes beside its output before it renames it into
// place, and the removal of those a killed run left behind. The writer holds a
// lock on its file until the file is renamed or removed; a file of ours that
// no one holds is a dead run's. Used on the render job threads.
#pragma once

#include <string>
#include <string_view>

namespace tamzel::cli {

// An open partial file: write through fd; the lock stays until the object goes,
// so keep it past the rename.
class PartialFile {
public:
    PartialFile() = default;
    ~PartialFile();
    PartialFile(PartialFile&& other) noexcept;
    PartialFile& operator=(PartialFile&& other) noexcept;

    bool isOpen() const { return fd_ >= 0; }
    // The descriptor to write with; the caller closes it when done.
    int takeFd();
    const std::string& path() const { return path_; }
    // Closes what is still open and lets the lock go.
    void close();

    friend PartialFile createPartialFile(const std::string& outputPath, std::string& error);

private:
    int fd_ = -1;
    int lock_ = -1; // the same open file, kept for its lock
    std::string path_;
};

// The partial file's name for an output name: ".NAME.tamzel-XXXXXXXX.part",
// NAME cut (on a character's boundary) so the whole fits in nameMax bytes.
std::string partialFileName(std::string_view outputName, std::string_view randomPart, size_t nameMax);

// Whether a directory entry's name is one partialFileName gives.
bool isPartialFileName(std::string_view name);

// Creates, opens and locks a new partial file beside outputPath (0666 and the
// umask, as the output would be), after removeDeadPartialFilesBeside. Not
// open, with error set, when the file cannot be made.
PartialFile createPartialFile(const std::string& outputPath, std::string& error);

// removeDeadPartialFiles in the directory of outputPath, the first time in a
// run that it is asked for there: a directory of many outputs is read once.
void removeDeadPartialFilesBeside(const std::string& outputPath);

// Removes from dir ("" for the current directory) the partial files no live
// writer holds: regular files of ours by name, owned by this user, unlocked,
// and holding data or left for over a minute (a writer locks its file just
// after creating it, before it writes). Returns how many went.
size_t removeDeadPartialFiles(const std::string& dir);

} // namespace tamzel::cli
