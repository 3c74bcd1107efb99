#include "common/SystemError.h"

#include <cstring>

std::string SystemErrorText(int error)
{
    // strerrordesc_np is the untranslated text strerror would give.
    const char* text = ::strerrordesc_np(error);
    return text ? std::string(text) : "Error " + std::to_string(error);
}
