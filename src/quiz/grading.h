// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Turning a run's score into the grade message of the result window.

#include <cstdint>

namespace quiz {

// The message for a score, UTF-8. The good band starts at 28, which is 70 % of 40.
const char* GradeMessage(std::uint8_t score);

}  // namespace quiz
