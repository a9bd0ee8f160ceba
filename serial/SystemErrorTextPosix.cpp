/*
 * Gives the C library's strerror text for an errno value.
 */
#include <cstring>

#include "serial/SystemErrorText.h"

namespace gl7 {

std::string SystemErrorText(int error) {
    return std::strerror(error);
}

}  // namespace gl7
