#pragma once

// Target naming and preparation of a Convert run: the folder by the output
// folder policy (beside the source, a custom folder, its mirrored tree), the
// name from the source and the format's extension, the existing-target
// policy, the proof that the file can be created, and the fallback into the
// Documents folder.

#include <functional>
#include <string>

#include "settings/Settings.h"

class CLeftoverSweep;
class IDesktop;

// Status texts of a target that is not converted.
inline constexpr const char* kStatusSameAsSource =
    "Target file name is same as original file that can't be overwritten. Please output files to a custom folder.";
inline constexpr const char* kStatusSkipped = "Target exists and skipped";

struct TargetRules {
    const Settings& settings;
    // The Documents folder of the fallback.
    IDesktop& desktop;
    // Whether a path is the source of a listed entry (an overwrite must not
    // destroy a file that is still to be converted).
    std::function<bool(const std::string&)> isListedSource;
    // The run's sweep of what killed runs left in the folders it writes
    // into; none = no sweep.
    CLeftoverSweep* leftovers = nullptr;
};

// Decides the target of source for a format extension (without its dot).
// True: chosen names a path where a file could be created and none exists
// (an existing file that an overwrite replaces is left until the converted
// file is complete). False: status says why.
bool PrepareTarget(const TargetRules& rules, const std::string& source, const std::string& extension,
                   std::string& chosen, std::string& status);
