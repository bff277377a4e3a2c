// A test fixture with an in-memory credential store of its own that
// captures the log lines of the secret store.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/log.hpp"
#include "services/secret_store.hpp"
#include "support/memory_secret_store.hpp"

namespace corvane_client::services::testing {

using corvane_test::InMemorySecretStore;

class InMemoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        store_ = std::make_shared<InMemorySecretStore>();
        log_file_ = std::tmpfile();
        log::init_to(log_file_, "corvane_client::services::secret_store=debug", "never");
    }
    void TearDown() override {
        log::init("", "never");
        std::fclose(log_file_);
    }
    // Everything logged since the last call.
    std::string take_log() {
        std::fflush(log_file_);
        std::rewind(log_file_);
        std::string s;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, log_file_)) > 0;) s.append(buf, n);
        std::fclose(log_file_);
        log_file_ = std::tmpfile();
        log::init_to(log_file_, "corvane_client::services::secret_store=debug", "never");
        return s;
    }
    InMemorySecretStore& store() { return *store_; }

    std::shared_ptr<InMemorySecretStore> store_;
    std::FILE* log_file_ = nullptr;
};

}  // namespace corvane_client::services::testing
