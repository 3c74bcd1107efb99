#pragma once

// The system's own name of an error number, as status details show it
// ("No such file or directory", "Permission denied", "No space left on
// device", "File name too long"): always in English, whatever the locale, so
// that a status reads the same in the window, on the command line and in a
// script's log.

#include <string>

std::string SystemErrorText(int error);
