// SPDX-License-Identifier: GPL-3.0-or-later
#include "quiz/grading.h"

namespace quiz {

const char* GradeMessage(std::uint8_t score) {
  if (score >= 36) return "Молодец, так держать!";
  if (score >= 28) return "Хорошо";
  if (score >= 13) return "Удовлетворительно";
  return "Правильно решенных примеров мало...";
}

}  // namespace quiz
