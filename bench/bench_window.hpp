// The real window of a benchmark, booted on a database in a temporary
// folder of its own (removed at the end) with an in-memory credential store.
#pragma once

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "support/memory_secret_store.hpp"
#include "ui/app/boot.hpp"

namespace corvane_bench {

class BenchFolder {
public:
    explicit BenchFolder(std::string_view name) {
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() / ("corvane-bench-" + std::string(name) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
    }
    ~BenchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::filesystem::path& path() const { return dir_; }
    corvane_client::ui::app::ShellContext window_context() const {
        return corvane_client::ui::app::ShellContext{
            [path = dir_ / "corvane.db"] { return corvane_client::AppResult<std::filesystem::path>(path); }, {},
            std::make_shared<corvane_test::InMemorySecretStore>()};
    }

private:
    std::filesystem::path dir_;
};

}  // namespace corvane_bench
