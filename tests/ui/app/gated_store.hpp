// A credential store for window tests that keeps its callers waiting
// while the test holds it shut.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "services/secret_store.hpp"
#include "support/memory_secret_store.hpp"

namespace corvane_test {

// The in-memory store behind a gate: while it is shut every call waits
// (at most two seconds), as a keyring does that takes its time over each
// entry or asks for its password.
class GatedStore final : public corvane_client::services::SecretStore {
public:
    explicit GatedStore(std::shared_ptr<corvane_test::InMemorySecretStore> inner) : inner_(std::move(inner)) {}
    void shut() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

    corvane_client::Result<void, std::string> open_entry(std::string_view service, std::string_view account) override {
        return inner_->open_entry(service, account);
    }
    corvane_client::Result<std::optional<std::string>, std::string> read(std::string_view service,
                                                                        std::string_view account) override {
        wait();
        return inner_->read(service, account);
    }
    corvane_client::Result<void, std::string> write(std::string_view service, std::string_view account,
                                                    std::string_view secret) override {
        wait();
        return inner_->write(service, account, secret);
    }
    corvane_client::Result<bool, std::string> remove(std::string_view service, std::string_view account) override {
        wait();
        return inner_->remove(service, account);
    }
    corvane_client::Result<corvane_client::services::SecretEntries, std::string> read_many(
        std::string_view service, std::span<const std::string> accounts) override {
        wait();
        return inner_->read_many(service, accounts);
    }
    corvane_client::Result<void, corvane_client::services::SecretBatchFailure> write_new(
        std::string_view service, std::span<const corvane_client::services::SecretEntryWrite> entries) override {
        wait();
        return inner_->write_new(service, entries);
    }
    corvane_client::Result<void, std::string> remove_all(std::string_view service,
                                                         std::span<const std::string> accounts) override {
        wait();
        return inner_->remove_all(service, accounts);
    }

private:
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait_for(lock, std::chrono::seconds(2), [&] { return open_; });
    }
    std::shared_ptr<corvane_test::InMemorySecretStore> inner_;
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = true;
};

}  // namespace corvane_test
