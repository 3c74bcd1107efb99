#pragma once

// transonia-cli run as a process, with its own config folder and home, so
// the user's options and Documents folder are never touched.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/TestSupport.h"

class Cli : public ::testing::Test {
protected:
    struct Result {
        int code = -1;
        std::string out;
        std::string err;
    };

    // The command line that runs transonia-cli with args in the test folder;
    // wrapper (such as a capability drop) goes in front of the program.
    std::string CliCommand(const std::string& args, const std::string& wrapper = "") const
    {
        return "cd " + testsupport::Quote(dir.Path().string()) + " && exec env -u XDG_CONFIG_HOME HOME=" +
               testsupport::Quote(Home()) + " TRANSONIA_CONFIG_DIR=" + testsupport::Quote(dir.File("conf")) + " " +
               wrapper + testsupport::Quote(TRANSONIA_CLI) + " " + args;
    }

    Result RunCli(const std::string& args, const std::string& wrapper = "")
    {
        Result r;
        const std::string errFile = dir.File("stderr.txt");
        r.code = testsupport::Run(CliCommand(args, wrapper) + " 2>" + testsupport::Quote(errFile), &r.out);
        const auto bytes = testsupport::ReadBytes(errFile);
        r.err.assign(bytes.begin(), bytes.end());
        std::filesystem::remove(errFile);
        return r;
    }

    // Stored options for the next runs, as lines of the [Options] group.
    void StoreOptions(const std::string& lines)
    {
        std::filesystem::create_directories(dir.File("conf"));
        testsupport::WriteText(dir.File("conf/transonia.ini"), "[Options]\n" + lines);
    }

    std::string Home() const { return dir.File("home"); }

    std::string Wav(const std::string& name, double seconds, int rate, int channels)
    {
        const std::string path = dir.File(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testsupport::WriteWav(path, testsupport::Sine(static_cast<int>(seconds * rate), channels, rate, 440.0), rate,
                              channels);
        return path;
    }

    testsupport::TempDir dir;
};
