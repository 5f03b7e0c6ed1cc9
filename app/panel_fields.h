// The texts of the panel's fields as the program's state sets them: the
// directory (1004), the file chosen last (1005), the module's name (1000), the
// step (1001) and the position (1002). Plain values; the panel shows them.
#pragma once

#include <cstdint>
#include <string>

#include "app/resources.h"

namespace tamzel {

struct PanelFields {
    std::string path;
    std::string fileName = res::noFile;
    std::string moduleName;
    std::string step;
    std::string position;
};

// Plain unsigned decimal digits: no sign, no leading zeros.
inline std::string decimalText(uint32_t value) { return std::to_string(value); }

inline void showStepAndPosition(PanelFields& fields, uint32_t step, uint32_t position)
{
    fields.position = decimalText(position);
    fields.step = decimalText(step);
}

} // namespace tamzel
