#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Benchmarks open editors, which read the per-user settings and preset folders: they get a home and
// configuration folder of their own, never the user's, removed when the program ends.
class BenchSandbox
{
public:
    BenchSandbox()
        : root (std::filesystem::temp_directory_path() / "vellumbrix-ui-bench" /
                ("run-" + std::to_string (::getpid())))
    {
        std::filesystem::remove_all (root);
        std::filesystem::create_directories (root / "home" / "Music");
        std::filesystem::create_directories (root / "config");
        ::setenv ("HOME", (root / "home").c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    }

    ~BenchSandbox()
    {
        std::error_code ignored;
        std::filesystem::remove_all (root, ignored);
    }

    BenchSandbox (const BenchSandbox&) = delete;
    BenchSandbox& operator= (const BenchSandbox&) = delete;

private:
    std::filesystem::path root;
};
