// The free-space check: outputs grouped by the device of their directory,
// each group's sum against statvfs's space for unprivileged writers.
#include "cli/free_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <map>

namespace tamzel::cli {

namespace {

// A bare name gives ".", "/out.wav" gives "/", and "a/b/out.wav" gives "a/b"; the slash at 0 is
// kept because cutting there would leave an empty path.
std::string directoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

struct Group {
    std::string directory; // the first output's, for the message
    // Read once, when the group's first output is seen; the later ones only add to needed and
    // count.
    uint64_t free = 0;
    uint64_t needed = 0;
    size_t count = 0;
    std::string firstPath;
};

} // namespace

std::string describeBytes(uint64_t bytes)
{
    static constexpr const char* units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes);
    int unit = 0;
    // Unit 6, "EB", is the last in the table, so the division stops there. 11234567890 is divided
    // three times and shows as "11.2 GB".
    while (value >= 1000 && unit < 6) {
        value /= 1000;
        ++unit;
    }
    char text[64];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(text, sizeof text, "%.1f %s (%llu bytes)", value, units[unit],
                      static_cast<unsigned long long>(bytes));
    return text;
}

SpaceCheck checkFreeSpace(const std::vector<PlannedOutput>& outputs)
{
    SpaceCheck check;
    // An output whose directory cannot be asked joins no group and keeps this true.
    check.fits.assign(outputs.size(), true);
    // A std::map never moves its elements on insertion, so the pointers kept in groupOf stay valid
    // as more devices are added.
    std::map<dev_t, Group> groups;
    std::vector<const Group*> groupOf(outputs.size(), nullptr);
    for (size_t i = 0; i < outputs.size(); ++i) {
        const std::string dir = directoryOf(outputs[i].path);
        struct stat st {};
        struct statvfs fs {};
        // A directory that cannot be asked is left to the render's own errors.
        if (::stat(dir.c_str(), &st) != 0 || ::statvfs(dir.c_str(), &fs) != 0)
            continue;
        Group& g = groups[st.st_dev];
        if (g.count == 0) {
            g.directory = dir;
            // f_bavail counts blocks of f_frsize bytes; widening both first keeps the product in
            // 64 bits.
            g.free = uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
            g.firstPath = outputs[i].path;
        }
        g.needed += outputs[i].bytes;
        ++g.count;
        groupOf[i] = &g;
    }
    // Judged only once every sum is complete, and by group: two outputs of 6 GB with 10 GB free
    // are both refused, though either would fit alone. A need equal to the free space still fits.
    for (size_t i = 0; i < outputs.size(); ++i)
        if (groupOf[i] && groupOf[i]->needed > groupOf[i]->free)
            check.fits[i] = false;
    for (const auto& [device, g] : groups) {
        if (g.needed <= g.free)
            continue;
        if (g.count == 1)
            check.messages.push_back(g.firstPath + ": needs " + describeBytes(g.needed) + ", but only " +
                                     describeBytes(g.free) + " are free in " + g.directory);
        else
            check.messages.push_back("the " + std::to_string(g.count) + " outputs on the file system of " +
                                     g.directory + " need " + describeBytes(g.needed) + " together, but only " +
                                     describeBytes(g.free) + " are free there; none of them is rendered");
    }
    return check;
}

} // namespace tamzel::cli
